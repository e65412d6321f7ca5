#pragma once

// The program's start-up: the command line, the start-up log, the choice of profile, the
// instance check and lock, the window on the one event loop, the background browser check and
// the clean-up. `run_main` is the whole sequence; the steps are open so tests can drive them
// with their own boxes, profile chooser, window and browser launcher.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include "async/task.h"

#include <functional>
#include <memory>
#include <optional>

#include "ui/tabs/prompt.h"

class QApplication;

namespace ui {
class MainWindow;
}

namespace app {

inline constexpr char APPLICATION_NAME[] = "Quillory Bidding Bot";
inline constexpr char DEBUG_LOG_NAME[] = "main_debug.log";
inline constexpr char PROFILES_DIR_NAME[] = "profiles";
inline constexpr char DEFAULT_PROFILE_NAME[] = "Default";
// The channel the window starts with, until the background check finds another.
inline constexpr char DEFAULT_BROWSER_CHANNEL[] = "chrome";

// ---- the start-up log ----------------------------------------------------------------------

// "main_debug.log" in the root of the per-user data directory; empty when the system names none.
QString debug_log_path();
// Appends "[yyyy-MM-dd HH:mm:ss] message" (local time) and a line break with one write, and
// writes the same line to the console. A failed write leaves the line on the console only.
void debug_log(const QString& message);

// ---- the command line ----------------------------------------------------------------------

struct CommandLine {
    enum class Outcome { Run, Help, UsageError };
    Outcome outcome = Outcome::Run;
    // --profile, when given (possibly empty).
    std::optional<QString> profile;
    // --check-pages: instead of showing the window, check the marketplace's pages with the
    // profile's saved credentials, print the table on the console and end (status 1 when an
    // element is not found or the check could not finish).
    bool check_pages = false;
    // Help: the usage text for standard output. UsageError: the message for standard error.
    QString text;
};

// `arguments` includes the program as its first element. The help text needs an application
// object (for the program's name); parse_command_line makes a short-lived core one when none
// exists, so help works without a display.
CommandLine parse_command_line(const QStringList& arguments);

// ---- what the start-up reaches outside itself ------------------------------------------------

// Runs the profile dialog on the data directory; the chosen profile, or none when it was closed.
using ProfileChooser = std::function<std::optional<QString>(const QString& user_data_dir)>;
// Creates the main window with the browser channel and the profile ("" for single-user mode).
using WindowFactory =
    std::function<std::unique_ptr<ui::MainWindow>(const QString& channel, const QString& profile)>;
// Starts the installed browser of a channel headless, reads its version text and closes it
// again, all within `launch_timeout_ms`. Fails with a std::exception whose text says why.
using BrowserProbe = std::function<async::Task<QString>(QString channel, int launch_timeout_ms)>;

struct StartupEnvironment {
    ui::PromptFunction prompt;      // boxes without a parent window; default: the message box
    ProfileChooser choose_profile;  // default: the ProfileManager dialog
    WindowFactory make_window;      // default: ui::MainWindow with its own defaults
    BrowserProbe probe_browser;     // default: probe_installed_browser
};

// The defaults filled in where `environment` leaves a gap.
StartupEnvironment with_defaults(StartupEnvironment environment);

// ---- the steps ---------------------------------------------------------------------------------

struct ProfileChoice {
    // false: end now with `exit_status` (the box, if any, has been shown).
    bool serve = false;
    // The profile to serve; empty for single-user mode.
    QString profile;
    int exit_status = 0;
};

// Choosing the profile: --profile, single-user mode, "Default", or the dialog.
ProfileChoice choose_profile(const std::optional<QString>& profile_option,
                             const QString& user_data_dir, const StartupEnvironment& environment);

// How a profile is written in the start-up's lines and boxes; single-user mode has the lock's
// identifier "single_user_mode".
QString profile_display_name(const QString& profile);

// Everything from the application object's set-up to the clean-up after the loop, on
// `application`, which must be the process's application object. Returns the exit status.
int run_application(QApplication& application, const CommandLine& command_line,
                    StartupEnvironment environment = {});

// Before the application object: a widgets window draws nothing through OpenGL, and loading the
// GL stack through the X11 platform plugin costs about half the start-up time and memory, so
// QT_XCB_GL_INTEGRATION is set to "none" unless the user set it (to anything, even empty).
void skip_unused_gl_integration();

// Before any thread starts: glibc gives every thread that allocates an arena of its own (up to
// eight per core) and keeps the pages it touched, so a few dozen mostly idle threads (Qt's, the
// probe pool's, the network's) grow the memory by tens of MB while the heap in use stays small.
// Two arenas are plenty for a program whose work runs on one event loop. MALLOC_ARENA_MAX set by
// the user wins.
void limit_malloc_arenas();

// The whole sequence of `main`.
int run_main(int& argc, char** argv);

}  // namespace app
