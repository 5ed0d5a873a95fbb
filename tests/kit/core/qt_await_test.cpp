/*
 * Checks that a coroutine waiting for a Qt signal or a completer resumes from the event loop, not
 * inside the call that woke it. The tests record the order of events in a log or free the emitter
 * on resumption, and FakeClock::flush() runs the postponed resumptions. A destroyed emitter and an
 * already finished completer cover the cases where no later wake-up is due.
 */
#include "kit/qt_await.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using testing_support::FakeClock;
using testing_support::runTask;

namespace {

// Like QNetworkReply::abort(): emits, then goes on using its own members.
class Emitter : public QObject {
    Q_OBJECT
public:
    void fire(int n, const QString &text) {
        Q_EMIT done(n, text);
        // Counted after the signal has gone out, so a coroutine resumed inside the emission would
        // still see the old number.
        ++_emissions;
    }
    void ping() {
        Q_EMIT pinged();
        ++_emissions;
    }
    int emissions() const { return _emissions; }

Q_SIGNALS:
    void done(int n, const QString &text);
    void pinged();

private:
    int _emissions = 0;
};

TEST(QtAwait, ResumesAfterTheEmissionHasReturnedWithTheSignalsArguments) {
    Emitter e;
    std::vector<std::string> log;
    // The lambda captures nothing because its closure dies at the end of this statement, while
    // parameters live on in the coroutine frame. The body must already be waiting when this
    // statement ends, or the first emission would be missed.
    auto waiter = [](Emitter *e, std::vector<std::string> *log) -> kit::Task<> {
        auto next = kit::nextSignal(e, &Emitter::done);
        const std::tuple<int, QString> got = co_await std::move(next);
        log->push_back("resumed " + std::to_string(std::get<0>(got)) + " " +
                       std::get<1>(got).toStdString() + " after " + std::to_string(e->emissions()) +
                       " emission(s)");
    }(&e, &log);
    e.fire(7, QStringLiteral("seven"));
    log.push_back("fire returned");
    e.fire(8, QStringLiteral("eight")); // only the next emission counts
    // Both fire() calls have returned by now, so the log shows the arguments of the first emission
    // next to a count of 2.
    FakeClock::flush();
    EXPECT_EQ(log,
              (std::vector<std::string>{"fire returned", "resumed 7 seven after 2 emission(s)"}));
}

TEST(QtAwait, TheResumedCoroutineMayDestroyTheEmitter) {
    // Resumed inside ping(), the coroutine would free the emitter under ping()'s own write to
    // it: the sanitizer build reports a heap use-after-free.
    auto *e = new Emitter;
    bool ended = false;
    auto owner = [](Emitter *e, bool *ended) -> kit::Task<> {
        auto next = kit::nextSignal(e, &Emitter::pinged);
        co_await std::move(next);
        delete e;
        *ended = true;
    }(e, &ended);
    e->ping();
    FakeClock::flush();
    EXPECT_TRUE(ended);
}

TEST(QtAwait, AnEmitterDestroyedBeforeItSignalsFailsTheWait) {
    auto e = std::make_unique<Emitter>();
    // The wait is set up while the emitter still exists; destroying the emitter must then end it
    // with StateError instead of leaving it pending.
    kit::SharedFuture<> waiting(kit::nextSignal(e.get(), &Emitter::pinged));
    e.reset();
    EXPECT_THROW(runTask(waiting.get()), kit::StateError);
}

TEST(QtAwait, ACompleterFinishedInsideACallIsSeenOnlyAfterTheCallReturns) {
    struct Case {
        const char *why;
        bool completeBeforeAwait;
        bool fail;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"completed while awaited", false, false, {"call returned", "got 5"}},
        {"failed while awaited", false, true, {"call returned", "failed"}},
        // Nothing is on the stack then: no extra turn.
        {"complete before the await", true, false, {"got 5", "call returned"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        kit::Completer<int> done;
        std::vector<std::string> log;
        const auto call = [&] {
            if (c.fail)
                done.completeError(kit::StateError("no"));
            else
                done.complete(5);
        };
        // The same call is made either before the coroutine starts or once it is waiting. Only in
        // the second case does the resumption have a caller to wait for, which is why the expected
        // order of the log entries flips.
        if (c.completeBeforeAwait) call();
        // The completer is passed by value, yet finishing the outer one wakes this coroutine, so
        // copies share one state.
        auto waiter = [](kit::Completer<int> done, std::vector<std::string> *log) -> kit::Task<> {
            try {
                auto t = kit::fromLoop(done);
                const int v = co_await std::move(t);
                log->push_back("got " + std::to_string(v));
            } catch (const kit::StateError &) {
                log->push_back("failed");
            }
        }(done, &log);
        if (!c.completeBeforeAwait) call();
        log.push_back("call returned");
        FakeClock::flush();
        EXPECT_EQ(log, c.expected);
    }
}

} // namespace

#include "qt_await_test.moc"
