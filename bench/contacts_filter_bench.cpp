// Filtering the contacts list of a 20,000-colleague directory as the user types: each keystroke
// filters the prepared index and lays out the list model's rows (sections, footer). Beside it, a
// plain case-insensitive substring scan of the same names, the least any filter must do. The
// goal: every keystroke well inside one 60 Hz frame (16.7 ms); the times per keystroke and the
// ratio to the plain scan are printed at the end.
#include "app/contacts/contacts_model.h"
#include "bench/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kColleagues = 20'000;
constexpr double kFrameMs = 1000.0 / 60.0;

// Names of Latin and Chinese syllables, IDs "u<n>", every tenth with a job title.
const std::vector<sarn::Member> &directory() {
    static const std::vector<sarn::Member> members = [] {
        const char *latin[] = {"an", "bo", "chen", "da", "el", "fu", "gao", "hu", "li",
                               "ma", "ni", "ou",   "pe", "qi", "ro", "su",  "ta", "wu"};
        const char *han[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
        std::mt19937 rng(7);
        std::vector<sarn::Member> out;
        out.reserve(kColleagues);
        for (int i = 0; i < kColleagues; ++i) {
            QString name;
            if (i % 3 == 0) {
                for (int k = 0; k < 2; ++k)
                    name += QString::fromUtf8(han[rng() % 10]);
            } else {
                for (int k = 0; k < 3; ++k)
                    name += QString::fromLatin1(latin[rng() % 18]);
                name[0] = name[0].toUpper();
            }
            sarn::Member m;
            m.userID = QStringLiteral("u%1").arg(i);
            m.nickname = name;
            if (i % 10 == 0) m.title = QStringLiteral("工程师");
            out.push_back(std::move(m));
        }
        return out;
    }();
    return members;
}

// What the user types, one prefix per keystroke, then deletes again.
const std::vector<QString> &keystrokes() {
    static const std::vector<QString> keys = [] {
        const QString word = QStringLiteral("chenli");
        std::vector<QString> out;
        for (int n = 1; n <= word.size(); ++n)
            out.push_back(word.left(n));
        for (int n = word.size() - 1; n >= 0; --n)
            out.push_back(word.left(n));
        return out;
    }();
    return keys;
}

void BM_ContactsListPerKeystroke(benchmark::State &state) {
    sarn::ContactsModel model;
    model.setMembers(directory());
    std::size_t k = 0;
    for (auto _ : state) {
        model.setQuery(keystrokes()[k++ % keystrokes().size()]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ContactsListPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringScanPerKeystroke(benchmark::State &state) {
    std::vector<QString> names;
    for (const auto &m : directory())
        names.push_back(m.nickname);
    std::size_t k = 0;
    for (auto _ : state) {
        const QString &q = keystrokes()[k++ % keystrokes().size()];
        int hits = 0;
        for (const QString &n : names)
            if (n.contains(q, Qt::CaseInsensitive)) ++hits;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainSubstringScanPerKeystroke)->Unit(benchmark::kMillisecond);

// Once per directory load or alias change, not per keystroke.
void BM_IndexTheDirectory(benchmark::State &state) {
    sarn::ContactsModel model;
    for (auto _ : state)
        model.setMembers(directory());
}
BENCHMARK(BM_IndexTheDirectory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const auto r =
            reporter.ratio("BM_ContactsListPerKeystroke", "BM_PlainSubstringScanPerKeystroke"))
        std::printf("%d colleagues: list per keystroke / plain scan = %.2f (goal: one frame, "
                    "%.1f ms, per keystroke)\n",
                    kColleagues, *r, kFrameMs);
    return 0;
}
