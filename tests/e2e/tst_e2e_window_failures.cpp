// Failures the tutor meets through the control window, with the real engine and the real browser
// start: no browser on the search path ends the run with the cause in the status line and a
// critical box that says what to do; a marketplace that cannot be reached at Start is waited out
// with the offline status in the same browser, which signs in once the marketplace is back.
#include <QtTest>

#include "common/test_main.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTextBrowser>

#include <memory>

#include "browser/bot_run.h"
#include "browser/browser_profile.h"
#include "browser/runner.h"
#include "browser/testing/marketplace_override.h"
#include "common/prompt_recorder.h"
#include "runner_fixture.h"
#include "ui/main_window.h"
#include "ui/window_widgets.h"
#include "window_home.h"

using namespace e2e;

namespace {

// A loopback port nothing listens on: every request to it is refused at once, as offline.
quint16 closed_loopback_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

class TestE2eWindowFailures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void no_browser_on_the_search_path_ends_the_run_in_words();
    void offline_at_start_waits_in_the_same_browser_and_signs_in_when_back();

  private:
    std::unique_ptr<ui::MainWindow> make_window(const QString& profile);
    void type_credentials_and_start(ui::MainWindow& w);

    std::unique_ptr<RunnerFixture> fixture_;
    std::unique_ptr<e2e::WindowHome> home_;
    PromptRecorder boxes_;
    // What the engine reported to the window, in order (the Log tab shows only part of it).
    QStringList reported_;
    std::unique_ptr<ui::MainWindow> window_;
};

std::unique_ptr<ui::MainWindow> TestE2eWindowFailures::make_window(const QString& profile) {
    ui::WindowEnvironment env;  // the real runner and the real browser clean-up
    env.prompt = boxes_.function();
    env.beep = [] {};
    env.open_url = [](const QUrl&) { return false; };
    env.screen_geometry = [] { return QRect(0, 0, 1280, 800); };
    env.quit_application = [] {};
    env.resource_dir = QStringLiteral(E2E_RESOURCE_DIR);
    env.start_update_check = false;
    env.notifications = ui::NotificationBackend{};
    auto window = std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), profile, env);
    QObject::connect(&window->run(), &browser::BotRun::statusMessage,
                     [this](const QString& message) { reported_ << message; });
    window->show();
    return window;
}

void TestE2eWindowFailures::type_credentials_and_start(ui::MainWindow& w) {
    QTest::keyClicks(ui::find_window_widgets(w).username_edit, RUNNER_USERNAME);
    QTest::keyClicks(ui::find_window_widgets(w).password_edit, RUNNER_PASSWORD);
    QTest::mouseClick(ui::find_window_widgets(w).start_button, Qt::LeftButton);
    QVERIFY(w.is_running());
}

void TestE2eWindowFailures::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The window's data directory and credentials stay inside the test's own folder.
    home_ = std::make_unique<e2e::WindowHome>(fixture_->env().path());
}

void TestE2eWindowFailures::cleanup() {
    if (window_ && window_->bot_task_active()) {
        window_->on_stop_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->bot_task_active(), 30000);
    }
    window_.reset();
    boxes_.prompts.clear();
    reported_.clear();
}

void TestE2eWindowFailures::cleanupTestCase() {
    home_.reset();
    fixture_.reset();
}

void TestE2eWindowFailures::no_browser_on_the_search_path_ends_the_run_in_words() {
    // A search path with no browser on it, as on a machine where none is installed.
    const QDir empty_bin(QDir(fixture_->env().path()).filePath(QStringLiteral("empty-bin")));
    QVERIFY(QDir().mkpath(empty_bin.path()));
    const QByteArray previous_path = qgetenv("PATH");
    qputenv("PATH", empty_bin.path().toUtf8());
    const auto restore_path = qScopeGuard([&] { qputenv("PATH", previous_path); });

    window_ = make_window(QStringLiteral("NoBrowser"));
    ui::MainWindow& w = *window_;
    type_credentials_and_start(w);

    // The run ends by itself: Start comes back, the box says what happened and what to do.
    QTRY_VERIFY2_WITH_TIMEOUT(
        !w.bot_task_active() && ui::find_window_widgets(w).start_button->isEnabled(),
        qPrintable(reported_.join('\n')), 30000);
    QCOMPARE(ui::find_window_widgets(w).login_status_label->text(),
             QStringLiteral("Stopped: no Chrome, Edge or Chromium found"));
    QCOMPARE(boxes_.prompts.size(), std::size_t(1));
    const ui::Prompt& box = boxes_.prompts.front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains(QStringLiteral("Install Google Chrome, Microsoft Edge or Chromium")),
             qPrintable(box.text));
    // One try, not a session loop that starts the missing browser again and again.
    QCOMPARE(reported_.count(LAUNCHING), 1);
    QCOMPARE(reported_.count(NEXT_SESSION), 0);
    QVERIFY(!w.is_running());
    QVERIFY(ui::find_window_widgets(w).username_edit->isEnabled());
}

void TestE2eWindowFailures::offline_at_start_waits_in_the_same_browser_and_signs_in_when_back() {
    RunnerFixture& f = *fixture_;
    const quint16 closed = closed_loopback_port();
    QVERIFY(closed != 0);
    auto offline = std::make_unique<browser::testing::MarketplaceOverride>(
        QStringLiteral("http://127.0.0.1:%1").arg(closed));

    window_ = make_window(QStringLiteral("Offline"));
    ui::MainWindow& w = *window_;
    type_credentials_and_start(w);

    const QString waiting = QStringLiteral("OFFLINE: Attempt 2. Waiting for internet...");
    QTRY_VERIFY2_WITH_TIMEOUT(reported_.contains(waiting), qPrintable(reported_.join('\n')), 90000);
    QVERIFY2(ui::find_window_widgets(w).login_status_label->text().startsWith(
                 QStringLiteral("Offline — trying again at ")),
             qPrintable(ui::find_window_widgets(w).login_status_label->text()));
    QVERIFY(ui::find_window_widgets(w).log_text->toPlainText().contains(waiting));
    // Offline is no failed sign-in: no login attempt, no error, no second browser.
    QCOMPARE(reported_.count(LAUNCHING), 1);
    QVERIFY2(reported_.filter(QStringLiteral("Logging in")).isEmpty(),
             qPrintable(reported_.join('\n')));
    QVERIFY(reported_.filter(QStringLiteral("Error:")).isEmpty());
    const QString user_data = browser::browser_profile_dir(w.data_path());
    const auto browser = browser_main_process(user_data);
    QVERIFY(browser.has_value());

    // The marketplace is back: the same browser signs in and the run goes on to monitor.
    const int signed_in_before = f.sign_ins_of(RUNNER_USERNAME);
    offline.reset();
    QTRY_VERIFY2_WITH_TIMEOUT(reported_.contains(MONITORING), qPrintable(reported_.join('\n')),
                              120000);
    QVERIFY(reported_.contains(QStringLiteral("ONLINE: Connection restored. Resuming bidding...")));
    QCOMPARE(f.sign_ins_of(RUNNER_USERNAME), signed_in_before + 1);
    QCOMPARE(reported_.count(LAUNCHING), 1);
    QCOMPARE(browser_main_process(user_data), browser);
    QVERIFY(boxes_.prompts.empty());
}

QBB_TEST_MAIN(TestE2eWindowFailures)
#include "tst_e2e_window_failures.moc"
