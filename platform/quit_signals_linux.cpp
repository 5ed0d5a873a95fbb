#include "platform/quit_signals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The self-pipe: the handler writes one byte into it, which is all a signal handler may safely
// do; the event loop reads it and runs the action.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM};

std::function<void()> &action() {
    static std::function<void()> fn;
    return fn;
}

QPointer<QSocketNotifier> &notifier() {
    static QPointer<QSocketNotifier> n;
    return n;
}

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a wake-up; the byte is not needed.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool openPipe() {
    if (g_pipe[0] >= 0) return true;
    return ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void drain() {
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void QuitSignals::install(std::function<void()> onQuit) {
    if (!openPipe()) return;
    action() = std::move(onQuit);
    if (!notifier()) {
        notifier() = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier().data(), &QSocketNotifier::activated, [] {
            drain();
            // A copy: the action may install another.
            if (auto fn = action()) fn();
        });
    }
    notifier()->setEnabled(true);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

void QuitSignals::uninstall() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    if (notifier()) notifier()->setEnabled(false);
    if (g_pipe[0] >= 0) drain();
    action() = nullptr;
}

} // namespace platform
