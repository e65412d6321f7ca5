// The Log tab's cost per entry as the log grows: the window's own path (a question card through
// `log`, placed at the start of the document) side by side with re-rendering the whole document
// for every entry (new entry + old HTML). Prints milliseconds per entry; asserts nothing. The
// re-rendering is only run up to 1000 entries: its cost grows with the log, so filling a longer
// one takes many minutes.
//
//   QT_QPA_PLATFORM=offscreen bench_activity_log [entries ...] > figures.txt
// The window echoes every entry to standard output: the figures go to standard error.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/testing/credential_store_override.h"
#include "ui/main_window.h"

namespace {

nlohmann::ordered_json card(int i) {
    return {{"type", "question_event"},
            {"title", "Question number " + std::to_string(i) + " about linear algebra"},
            {"url", "http://127.0.0.1/questions/q-" + std::to_string(i)},
            {"subject", "> Mathematics"},
            {"amount_str", "$40.00"},
            {"client", "Jane Doe"},
            {"status_text", i % 3 == 0 ? "Bid Failed/Skipped" : "Bid Successful"},
            {"reason", i % 3 == 0 ? "filter_budget_page ($9.00 < $10.00)" : ""}};
}

// Milliseconds per entry for the last `measured` of `total` entries.
double window_path(int total, int measured) {
    ui::WindowEnvironment env;
    env.start_update_check = false;
    env.screen_geometry = [] { return QRect(0, 0, 1280, 800); };
    env.quit_application = [] {};
    ui::MainWindow window(QStringLiteral("chrome"), QString(), env);
    for (int i = 0; i < total - measured; ++i) {
        window.log(card(i));
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = total - measured; i < total; ++i) {
        window.log(card(i));
    }
    return double(timer.nsecsElapsed()) / 1e6 / measured;
}

double rerender_path(int total, int measured) {
    QTextBrowser view;
    const QString entry = ui::MainWindow::format_question_log_as_html(card(1));
    for (int i = 0; i < total - measured; ++i) {
        view.setHtml(entry + view.toHtml());
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = total - measured; i < total; ++i) {
        view.setHtml(entry + view.toHtml());
    }
    return double(timer.nsecsElapsed()) / 1e6 / measured;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir data_home;
    qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    platform::MemoryCredentialStore store;
    platform::testing::CredentialStoreOverride use_store(store);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {100, 1000, 5000};
    }
    std::fprintf(stderr, "%10s %22s %22s\n", "entries", "window (ms/entry)",
                 "re-render (ms/entry)");
    for (const int total : sizes) {
        const int measured = total < 50 ? total : 50;
        const double ours = window_path(total, measured);
        if (total > 1000) {
            std::fprintf(stderr, "%10d %22.3f %22s\n", total, ours, "(not run)");
            continue;
        }
        const double naive = rerender_path(total, measured);
        std::fprintf(stderr, "%10d %22.3f %22.3f\n", total, ours, naive);
    }
    return 0;
}
