// The tutor's run through the control window, with the real engine against the sandbox
// marketplace in the browser the engine starts itself: credentials and preferences typed into the
// widgets, Start, a sign-in through the form, a bid split by the window's percentages and a message
// to the client shown as a card and a clients-log row, Stop with nothing of the browser left; the
// settings file and the credential store afterwards; the password in nothing the run wrote.
#include <QtTest>

#include "common/test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBrowser>

#include <memory>

#include "browser/browser_profile.h"
#include "common/prompt_recorder.h"
#include "runner_fixture.h"
#include "ui/main_window.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/window_widgets.h"
#include "window_home.h"

using namespace e2e;

namespace {

const QString PROFILE = QStringLiteral("Work");
const QString WINDOW_MESSAGE = QStringLiteral("Hello, I can help with this one today.");

}  // namespace

class TestE2eWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void start_bids_through_the_window_and_stop_leaves_nothing();
    void settings_and_password_after_the_run();

  private:
    ui::WindowEnvironment environment();

    std::unique_ptr<RunnerFixture> fixture_;
    std::unique_ptr<e2e::WindowHome> home_;
    std::unique_ptr<ui::MainWindow> window_;
    PromptRecorder boxes_;
    std::vector<ui::Prompt>& prompts_ = boxes_.prompts;
    int quits_ = 0;
};

ui::WindowEnvironment TestE2eWindow::environment() {
    ui::WindowEnvironment env;  // the real runner and the real browser clean-up
    env.prompt = boxes_.function();
    env.beep = [] {};
    env.open_url = [](const QUrl&) { return false; };
    env.screen_geometry = [] { return QRect(0, 0, 1280, 800); };
    env.quit_application = [this] { ++quits_; };
    env.resource_dir = QStringLiteral(E2E_RESOURCE_DIR);
    env.start_update_check = false;  // no network here
    return env;
}

void TestE2eWindow::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The window's data directory and credentials stay inside the test's own folder.
    home_ = std::make_unique<e2e::WindowHome>(fixture_->env().path());
    window_ = std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), PROFILE, environment());
}

void TestE2eWindow::cleanupTestCase() {
    if (window_ && window_->bot_task_active()) {
        window_->on_stop_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->bot_task_active(), 30000);
    }
    window_.reset();
    home_.reset();
    fixture_.reset();
}

void TestE2eWindow::start_bids_through_the_window_and_stop_leaves_nothing() {
    ui::MainWindow& w = *window_;
    RunnerFixture& f = *fixture_;
    // What the tutor types: the password with blanks around it (the runner gets it trimmed).
    QTest::keyClicks(ui::find_window_widgets(w).username_edit, RUNNER_USERNAME);
    QTest::keyClicks(ui::find_window_widgets(w).password_edit,
                     QStringLiteral("  ") + RUNNER_PASSWORD + QStringLiteral(" "));
    ui::find_window_widgets(w).min_deadline_combo->setCurrentText(
        QString::fromLatin1(ui::ANY_DEADLINE));
    ui::find_window_widgets(w).ignore_min_budget_check->setChecked(true);
    ui::find_window_widgets(w).downpayment_percentage_spin->setValue(
        60);  // pay after finish follows: 40
    ui::find_window_widgets(w).auto_message_tab->enable_auto_messaging_check->setChecked(true);
    ui::find_window_widgets(w).auto_message_tab->set_custom_messages({WINDOW_MESSAGE});

    QTest::mouseClick(ui::find_window_widgets(w).start_button, Qt::LeftButton);
    QVERIFY2(prompts_.empty(), prompts_.empty() ? "" : qPrintable(prompts_.front().text));
    QVERIFY(w.is_running());
    QVERIFY(!ui::find_window_widgets(w).start_button->isEnabled());
    QVERIFY(ui::find_window_widgets(w).stop_button->isEnabled());
    QVERIFY(!ui::find_window_widgets(w).username_edit->isEnabled());
    QVERIFY(!ui::find_window_widgets(w).password_edit->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(f.bid_recorded("5101"), 90000);
    const auto& bids = f.server().record().bids;
    const auto bid = std::find_if(bids.begin(), bids.end(),
                                  [](const auto& b) { return b.question_id == "5101"; });
    QVERIFY(bid != bids.end());
    QCOMPARE(bid->pay_now, std::string("24.00"));
    QCOMPARE(bid->pay_when_done, std::string("16.00"));
    // The card of the question, then the client's row once the message is recorded.
    QTRY_VERIFY_WITH_TIMEOUT(ui::find_window_widgets(w).log_text->toPlainText().contains(
                                 QStringLiteral("First listed question")),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        ui::find_window_widgets(w).clients_log_tab->messaged_clients_table->rowCount(), 1, 30000);
    QVERIFY(ui::find_window_widgets(w).log_text->toPlainText().contains(
        QStringLiteral("Login successful!")));
    QTRY_VERIFY_WITH_TIMEOUT(!f.server().record().messages.empty(), 30000);
    QCOMPARE(QString::fromStdString(f.server().record().messages.front().text), WINDOW_MESSAGE);

    const QString user_data = browser::browser_profile_dir(w.data_path());
    QVERIFY(browser_main_process(user_data).has_value());
    QTest::mouseClick(ui::find_window_widgets(w).stop_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.bot_task_active(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(ui::find_window_widgets(w).start_button->isEnabled(), 5000);
    QVERIFY(!w.is_running());
    QVERIFY(!ui::find_window_widgets(w).stop_button->isEnabled());
    QVERIFY(ui::find_window_widgets(w).username_edit->isEnabled());
    QVERIFY(ui::find_window_widgets(w).password_edit->isEnabled());
    QVERIFY(ui::find_window_widgets(w).run_in_background_check->isEnabled());
    QVERIFY(ui::find_window_widgets(w).log_text->toPlainText().contains(
        QStringLiteral("Bot operation cancelled.")));
    QTRY_COMPARE_WITH_TIMEOUT(alive_mentioning(user_data), 0, 5000);
    QVERIFY(prompts_.empty());
}

// Start saved the settings: the user name and the preferences in the profile's file, the
// password as typed in the credential store and nowhere else.
void TestE2eWindow::settings_and_password_after_the_run() {
    ui::MainWindow& w = *window_;
    QFile file(w.settings_file_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto saved = nlohmann::ordered_json::parse(file.readAll().toStdString());
    QCOMPARE(saved.value("username", ""), RUNNER_USERNAME.toStdString());
    QCOMPARE(saved.value("downpayment_percentage", 0), 60);
    QCOMPARE(saved.value("pay_after_percentage", 0), 40);
    QVERIFY(!saved.contains("password"));
    const auto stored =
        home_->store().read(w.service_name(), QString::fromLatin1(ui::SITE_PASSWORD_ENTRY));
    QCOMPARE(stored.value.value_or(QString()),
             QStringLiteral("  ") + RUNNER_PASSWORD + QStringLiteral(" "));

    const QStringList leaks =
        fixture_->password_leaks({RUNNER_PASSWORD}, "PASS   : TestE2eWindow::initTestCase()",
                                 w.data_path(), QStringLiteral("First listed question"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QBB_TEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
