// The main of the Windows layers' tests: an offscreen application with the test-mode standard
// folders, so no test touches the prefix's real profile folders.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <objbase.h>

int main(int argc, char **argv) {
    // The taskbar and the shell link objects are COM objects of this (the main) thread, as in
    // the program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("SarnMeTests"));
    QCoreApplication::setApplicationName(QStringLiteral("sarn_windows_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    CoUninitialize();
    return code;
}
