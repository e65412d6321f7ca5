#pragma once

// One control window for a whole fuzz run, in a private data folder, with every outside effect
// (boxes, browser clean-up, links, the update check's own request) replaced by a no-op.

#include <QTextBrowser>

#include "fuzz_support.h"
#include "platform/testing/credential_store_override.h"
#include "ui/main_window.h"
#include "ui/window_widgets.h"

namespace fuzz {

// Call once from LLVMFuzzerInitialize, so that what the first window creation allocates for good
// (fonts, styles) is not taken for a leak of the first input.
inline ui::MainWindow& window() {
    static ui::MainWindow* instance = nullptr;
    if (instance == nullptr) {
        widgets_application();
        qputenv("XDG_DATA_HOME", scratch().path().toUtf8());
        static platform::MemoryCredentialStore store;
        static platform::testing::CredentialStoreOverride use_store(store);
        ui::WindowEnvironment env;
        env.run_bot = nullptr;
        // Every box is answered "no" at once: nothing waits on a person while fuzzing.
        env.prompt = [](QWidget*, const ui::Prompt&) { return false; };
        env.cleanup_browsers = [](const QString&) {};
        env.beep = [] {};
        env.open_url = [](const QUrl&) { return true; };
        env.screen_geometry = [] { return QRect(0, 0, 1280, 800); };
        env.quit_application = [] {};
        env.start_update_check = false;
        env.dashboard.prompt = [](QWidget*, const ui::Prompt&) { return false; };
        env.dashboard.start_detached = [](const QString&, const QStringList&) -> platform::Pid {
            throw std::runtime_error("no processes are started while fuzzing");
        };
        instance = new ui::MainWindow(QStringLiteral("chromium"), QString(), env);
    }
    // The activity log would grow with every input.
    ui::find_window_widgets(*instance).log_text->clear();
    return *instance;
}

}  // namespace fuzz
