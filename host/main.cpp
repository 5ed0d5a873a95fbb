#include "host/src/entry_arguments.h"
#include "host/src/host_window.h"

#ifdef _WIN32
#include "host/win32/arguments.h"
#include "host/win32/process_setup.h"
#endif

#include <QApplication>

int main(int argc, char **argv) {
#ifdef _WIN32
    wirrel::win32::PrepareProcess();
#endif
    QApplication qt(argc, argv);
#ifdef _WIN32
    // The wide command line: the narrow argv of Windows has lost what its code page lacks.
    const std::vector<std::string> arguments = wirrel::win32::CollectEntryArguments();
#else
    const std::vector<std::string> arguments = wirrel::entryArguments(argc, argv);
#endif
    // "data" beside the executable, wherever the program was started from.
    const int code = wirrel::runHost(qt, arguments, kit::Project::inFolder("data"));
#ifdef _WIN32
    if (code == 0) wirrel::win32::FinishProcess();
#endif
    return code;
}
