#pragma once

// An interrupt from the console (Ctrl+C, a closed console window; on Linux also the SIGTERM that
// ends a program politely and the SIGHUP of a closed terminal) delivered as an ordinary call on
// the GUI thread, for as long as the watcher lives.

#include <QObject>

#include <functional>

namespace app {

// Takes over the interrupts for the rest of the process's life, before anything can be left
// behind (a lock file, a browser): one arriving before a watcher exists waits for it instead of
// ending the process, and one arriving after the watcher has gone (during the clean-up) no longer
// cuts the clean-up short. Call it first thing; calling it again does nothing.
void catch_console_interrupts();

class ConsoleInterrupt : public QObject {
    Q_OBJECT

  public:
    // One watcher at a time. `on_interrupt` runs on the thread that created the watcher, from
    // its event loop, when an interrupt has arrived (several arriving together count as one),
    // also one caught before the watcher existed.
    explicit ConsoleInterrupt(std::function<void()> on_interrupt, QObject* parent = nullptr);
    ~ConsoleInterrupt() override;
    ConsoleInterrupt(const ConsoleInterrupt&) = delete;
    ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;

    // Runs `on_interrupt` (on the watcher's thread).
    void deliver();

  private:
    std::function<void()> on_interrupt_;
    struct Native;
    Native* native_ = nullptr;
};

}  // namespace app
