// The main of every test program: an offscreen QApplication whose home, settings and standard
// folders live in a fresh temporary folder, so no test touches the real home.
#include "kit/binding.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char **argv) {
    static QTemporaryDir home;
    const QByteArray h = home.path().toUtf8();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", h.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("SarnMeTests");
    QCoreApplication::setApplicationName("sarn_tests");
    kit::Assets::setRoot(QStringLiteral(SARN_TEST_DATA_DIR));

    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
