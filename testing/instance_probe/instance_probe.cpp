// A second start of the program as far as the single-instance lock goes: it runs
// SingleInstance::acquire in the test programs' folders and ends with 0 when a running instance
// took the show request, or with 10 when it took the lock itself (printing "holder").
#include "app/desktop/single_instance.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kHolder = 10;

kit::Task<> run() {
    auto acquire = sarn::SingleInstance::acquire([] {});
    const bool holder = co_await std::move(acquire);
    std::printf(holder ? "holder\n" : "shown\n");
    std::fflush(stdout);
    QCoreApplication::exit(holder ? kHolder : 0);
}

} // namespace

int main(int argc, char **argv) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // The folders of the test main, whose environment this process inherits.
    QCoreApplication::setOrganizationName("SarnMeTests");
    QCoreApplication::setApplicationName("sarn_tests");
    QTimer::singleShot(0, [] { kit::launch(run(), "acquire"); });
    return app.exec();
}
