#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The dynamic symbols app.so defines, demangled, as nm lists them.
QStringList definedSymbols(const QString &library) {
    QProcess nm;
    nm.start("nm", {"-D", "-C", "--defined-only", library});
    EXPECT_TRUE(nm.waitForFinished(30'000));
    QStringList names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // "<address> <kind> <name...>"
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() < 3) continue;
        names << QString::fromUtf8(line.trimmed().mid(parts[0].size() + parts[1].size() + 2));
    }
    return names;
}

// The project's code (the test setters, the IM and room layers, kit, the platform layers) stays
// inside the library: another program that loads it reaches only the entry point.
TEST(AppLibrary, ExportsItsEntryPointAndNoneOfTheProjectsCode) {
    const QStringList names = definedSymbols(SARN_APP_LIB);
    ASSERT_TRUE(names.contains("sarn_app_entry"));
    QStringList ours;
    for (const QString &n : names) {
        for (const char *space : {"sarn::", "kit::", "chatcore::", "roomwire::", "roomproto::",
                                  "platform::", "webrtc::", "ForTest"})
            if (n.contains(QLatin1String(space))) {
                ours << n;
                break;
            }
    }
    EXPECT_TRUE(ours.isEmpty()) << ours.size() << " exported, for example "
                                << ours.mid(0, 5).join(" | ").toStdString();
}

} // namespace
