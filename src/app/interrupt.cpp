#include "app/interrupt.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>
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

// The console handler comes with the watcher: an event before it keeps its default effect.
void catch_console_interrupts() {}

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
// event loop watches (the self-pipe pattern). Pipe and handlers stay for the process's life, so
// no handler ever writes into a descriptor that has been closed and handed out again.
struct ConsoleInterrupt::Native {
    QSocketNotifier* notifier = nullptr;
};

namespace {
std::atomic<int> g_read_end{-1};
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

void catch_console_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            // Without a pipe the signals keep their default effect; the program still runs.
            return;
        }
        g_read_end.store(ends[0]);
        g_write_end.store(ends[1]);
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    });
}

ConsoleInterrupt::ConsoleInterrupt(std::function<void()> on_interrupt, QObject* parent)
    : QObject(parent), on_interrupt_(std::move(on_interrupt)), native_(new Native) {
    ConsoleInterrupt* expected = nullptr;
    if (!g_watcher.compare_exchange_strong(expected, this)) {
        delete native_;
        throw std::logic_error("only one console interrupt watcher at a time");
    }
    catch_console_interrupts();
    const int read_end = g_read_end.load();
    if (read_end < 0) {
        return;
    }
    // A byte already in the pipe (an interrupt caught before now) wakes it on the first turn.
    native_->notifier = new QSocketNotifier(read_end, QSocketNotifier::Read, this);
    connect(native_->notifier, &QSocketNotifier::activated, this, [this] { deliver(); });
}

ConsoleInterrupt::~ConsoleInterrupt() {
    // The handlers stay: what arrives from now on waits in the pipe unheeded. What arrived
    // before is this watcher's, handled or moot now.
    delete native_->notifier;
    char bytes[64];
    const int read_end = g_read_end.load();
    while (read_end >= 0 && ::read(read_end, bytes, sizeof bytes) > 0) {
    }
    delete native_;
    g_watcher.store(nullptr);
}

#endif

void ConsoleInterrupt::deliver() {
#ifndef _WIN32
    // Empty the pipe: interrupts that arrived together are delivered once.
    char bytes[64];
    const int read_end = g_read_end.load();
    while (read_end >= 0 && ::read(read_end, bytes, sizeof bytes) > 0) {
    }
#endif
    if (on_interrupt_) {
        on_interrupt_();
    }
}

}  // namespace app
