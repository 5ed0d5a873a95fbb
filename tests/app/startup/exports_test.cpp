#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The dynamic symbols app.so defines in its code and data, as nm lists them.
QStringList definedSymbols(const QString &library) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", library});
    EXPECT_TRUE(nm.waitForFinished(30'000));
    QStringList names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 3) continue;
        const char kind = parts[1].at(0);
        if (kind == 'T' || kind == 'D' || kind == 'B' || kind == 'R' || kind == 'W' ||
            kind == 'V' || kind == 'u')
            names << QString::fromLatin1(parts[2]);
    }
    return names;
}

// Everything else (the test setters, the IM and room layers, kit) stays inside the library:
// another program that loads it reaches only the entry point.
TEST(AppLibrary, ExportsItsEntryPointOnly) {
    QStringList names = definedSymbols(SARN_APP_LIB);
    ASSERT_FALSE(names.isEmpty());
    // Left by the toolchain and the sanitizer runtime, not by the app.
    names.removeIf([](const QString &n) {
        return n == "_init" || n == "_fini" || n.startsWith("__asan") || n.startsWith("__ubsan") ||
               n.startsWith("__sanitizer") || n.startsWith("__odr_asan");
    });
    EXPECT_EQ(names, QStringList{"sarn_app_entry"});
}

} // namespace
