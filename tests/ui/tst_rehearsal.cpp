// The rehearsal window with a scripted engine: what the engine is handed (the practice account,
// the tutor's preferences with the rehearsal's own folder), the marketplace address while it runs
// and after, and the starts it refuses.
#include <QtTest>

#include "common/test_main.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "browser/marketplace.h"
#include "browser/settings.h"
#include "sandbox/scenario.h"
#include "support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/rehearsal.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/window_widgets.h"

namespace {

const QString TUTOR_PASSWORD = QStringLiteral("Tutor-Own-Secret-77");
const QString SHIPPED_ADDRESS = QStringLiteral("https://www.quillory.com");

sandbox::Account practice_account() {
    const auto scenario = sandbox::Scenario::from_json(
        nlohmann::json::parse(ui::practice_scenario_json().toStdString()));
    return scenario.accounts.front();
}

}  // namespace

using ui_test::WindowFixture;

class TestRehearsal : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void engine_gets_the_practice_account_and_the_tutors_preferences();
    void refused_while_the_bot_runs_and_with_no_message();
};

void TestRehearsal::engine_gets_the_practice_account_and_the_tutors_preferences() {
    WindowFixture fixture;
    auto window = fixture.make_window(QStringLiteral("Work"));
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("real-tutor"));
    ui::find_window_widgets(*window).password_edit->setText(TUTOR_PASSWORD);
    ui::find_window_widgets(*window).min_budget_spin->setValue(12.0);

    QTest::mouseClick(ui::find_window_widgets(*window).rehearse_button, Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(*window).rehearsal_window);
    ui::RehearsalWindow& r = *ui::find_window_widgets(*window).rehearsal_window;
    QVERIFY(r.isVisible());
    QVERIFY(!r.active());  // opening the window does not start it
    QCOMPARE(fixture.runner->calls, 0);

    QTest::mouseClick(r.start_button, Qt::LeftButton);
    QVERIFY2(r.active(), qPrintable(r.status_label->text()));
    QTRY_VERIFY(fixture.runner->latest_settings.has_value());
    const sandbox::Account practice = practice_account();
    QCOMPARE(fixture.runner->username.toStdString(), practice.username);
    QCOMPARE(fixture.runner->password.toStdString(), practice.password);
    QVERIFY(browser::marketplace_base_url().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(!ui::find_window_widgets(*window).start_button->isEnabled());

    namespace s = browser::settings;
    const browser::SettingsRecord initial = *fixture.runner->initial_settings;
    QCOMPARE(QString::fromStdString(initial.value(s::KEY_USER_DATA_PATH, "")), r.data_path());
    QVERIFY(r.data_path() != window->data_path());
    // Its browser profile will hold the practice sign-in: the folder stays the owner's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(r.data_path()).permissions() & others, QFile::Permissions());
    QCOMPARE(initial.value(s::KEY_MIN_BUDGET, 0.0), 12.0);
    // An edit in the main window reaches the running rehearsal at its next settings request.
    ui::find_window_widgets(*window).min_budget_spin->setValue(30.0);
    QTRY_COMPARE(fixture.runner->latest_settings->value(s::KEY_MIN_BUDGET, 0.0), 30.0);
    QCOMPARE(
        QString::fromStdString(fixture.runner->latest_settings->value(s::KEY_USER_DATA_PATH, "")),
        r.data_path());

    QTest::mouseClick(r.stop_button, Qt::LeftButton);
    QTRY_VERIFY(!r.active());
    QVERIFY(fixture.runner->finished);
    QCOMPARE(browser::marketplace_base_url(), SHIPPED_ADDRESS);
    QVERIFY(ui::find_window_widgets(*window).start_button->isEnabled());
    QVERIFY(r.start_button->isEnabled());
    QVERIFY(fixture.prompts.empty());
}

void TestRehearsal::refused_while_the_bot_runs_and_with_no_message() {
    WindowFixture fixture;
    auto window = fixture.make_window(QStringLiteral("Work"));
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("real-tutor"));
    ui::find_window_widgets(*window).password_edit->setText(TUTOR_PASSWORD);
    window->on_start_clicked();
    QVERIFY(window->bot_task_active());

    QTest::mouseClick(ui::find_window_widgets(*window).rehearse_button, Qt::LeftButton);
    ui::RehearsalWindow& r = *ui::find_window_widgets(*window).rehearsal_window;
    QVERIFY(!r.start());
    QVERIFY(!r.active());
    QCOMPARE(r.status_label->text(), QStringLiteral("Stop the bot before starting a rehearsal."));
    QCOMPARE(browser::marketplace_base_url(), SHIPPED_ADDRESS);
    QCOMPARE(fixture.runner->calls, 1);  // the bot's own run only

    window->on_stop_clicked();
    QTRY_VERIFY(!window->bot_task_active());
    ui::find_window_widgets(*window).auto_message_tab->enable_auto_messaging_check->setChecked(
        true);
    ui::find_window_widgets(*window).auto_message_tab->set_custom_messages({});
    QVERIFY(!r.start());
    QVERIFY(r.status_label->text().contains(QStringLiteral("message list is empty")));
    QCOMPARE(fixture.runner->calls, 1);
}

QBB_TEST_MAIN(TestRehearsal)
#include "tst_rehearsal.moc"
