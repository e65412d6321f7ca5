#include "app/interrupt.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#endif

namespace app {

namespace {
std::atomic<ConsoleInterrupt*> g_watcher{nullptr};
}

#ifdef _WIN32

struct ConsoleInterrupt::Native {};

namespace {
// Runs on a thread the system starts for the event; the call is queued to the watcher's thread.
BOOL WINAPI console_handler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    ConsoleInterrupt* watcher = g_watcher.load();
    if (watcher == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(
        watcher, [watcher] { watcher->deliver(); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT) {
        // The system ends the process as soon as this returns (at the latest after about five
        // seconds): give the window's close its time.
        ::Sleep(4500);
    }
    return TRUE;
}
}  // namespace

ConsoleInterrupt::ConsoleInterrupt(std::function<void()> on_interrupt, QObject* parent)
    : QObject(parent), on_interrupt_(std::move(on_interrupt)) {
    ConsoleInterrupt* expected = nullptr;
    if (!g_watcher.compare_exchange_strong(expected, this)) {
        throw std::logic_error("only one console interrupt watcher at a time");
    }
    ::SetConsoleCtrlHandler(console_handler, TRUE);
}

ConsoleInterrupt::~ConsoleInterrupt() {
    ::SetConsoleCtrlHandler(console_handler, FALSE);
    g_watcher.store(nullptr);
}

#else

// A signal handler may do next to nothing: it writes one byte into a pipe whose other end the
// event loop watches (the self-pipe pattern).
struct ConsoleInterrupt::Native {
    int pipe[2] = {-1, -1};
    struct sigaction previous_int {};
    struct sigaction previous_term {};
    struct sigaction previous_hup {};
    QSocketNotifier* notifier = nullptr;
};

namespace {
std::atomic<int> g_write_end{-1};

void on_signal(int) {
    const int saved = errno;
    const int fd = g_write_end.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds an undelivered interrupt: nothing is lost by failing here.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}
}  // namespace

ConsoleInterrupt::ConsoleInterrupt(std::function<void()> on_interrupt, QObject* parent)
    : QObject(parent), on_interrupt_(std::move(on_interrupt)), native_(new Native) {
    ConsoleInterrupt* expected = nullptr;
    if (!g_watcher.compare_exchange_strong(expected, this)) {
        delete native_;
        throw std::logic_error("only one console interrupt watcher at a time");
    }
    if (::pipe2(native_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe the signals keep their default effect; the program still runs.
        native_->pipe[0] = native_->pipe[1] = -1;
        return;
    }
    g_write_end.store(native_->pipe[1]);
    native_->notifier = new QSocketNotifier(native_->pipe[0], QSocketNotifier::Read, this);
    connect(native_->notifier, &QSocketNotifier::activated, this, [this] { deliver(); });

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &native_->previous_int);
    ::sigaction(SIGTERM, &action, &native_->previous_term);
    ::sigaction(SIGHUP, &action, &native_->previous_hup);
}

ConsoleInterrupt::~ConsoleInterrupt() {
    if (native_->pipe[1] >= 0) {
        ::sigaction(SIGINT, &native_->previous_int, nullptr);
        ::sigaction(SIGTERM, &native_->previous_term, nullptr);
        ::sigaction(SIGHUP, &native_->previous_hup, nullptr);
        g_write_end.store(-1);
        delete native_->notifier;
        ::close(native_->pipe[0]);
        ::close(native_->pipe[1]);
    }
    delete native_;
    g_watcher.store(nullptr);
}

#endif

void ConsoleInterrupt::deliver() {
#ifndef _WIN32
    // Empty the pipe: interrupts that arrived together are delivered once.
    char bytes[64];
    while (native_->pipe[0] >= 0 && ::read(native_->pipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    if (on_interrupt_) {
        on_interrupt_();
    }
}

}  // namespace app
