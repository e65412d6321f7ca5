// The window as built, and the Login and Filters tabs: the coupled percentages, the budget box
// with "Bid on any amount", the password's Show and Hide, and the ranges of the boxes.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "common/test_main.h"

#include "support/window_fixture.h"
#include "ui/tabs/subjects_tab.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;

// Tests that need a window build their own fixture and window, so no widget state passes from one
// test or data row to the next.
class TestLoginFiltersTabs : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void construction_data();
    void construction();
    void profile_directory_that_cannot_be_made();
    void shipped_subject_catalogue_is_found();
    void percentages_stay_coupled_data();
    void percentages_stay_coupled();
    void any_amount_disables_the_budget_box();
    void budget_typed_above_the_range_is_held();
    void show_and_hide_the_password();
    void deadline_hours_data();
    void deadline_hours();
};

// An empty profile name stands for single-user mode; a named profile appears in brackets in the
// title, as in "[Work]".
void TestLoginFiltersTabs::construction_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("title");
    QTest::newRow("single-user") << ""
                                 << "Quillory Bidding Bot v3.5.8";
    QTest::newRow("profile") << "Work"
                             << "Quillory Bidding Bot - [Work] v3.5.8";
}

void TestLoginFiltersTabs::construction() {
    QFETCH(QString, profile);
    QFETCH(QString, title);
    WindowFixture fixture;
    auto window = fixture.make_window(profile);

    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->minimumSize(), QSize(700, 600));
    QCOMPARE(window->data_path(), fixture.profile_dir(profile));
    QVERIFY(QFileInfo(window->data_path()).isDir());
    QCOMPARE(window->service_name(),
             profile.isEmpty() ? QStringLiteral("QuilloryBot") : "QuilloryBot_" + profile);
    QStringList captions;
    for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
        captions << ui::find_window_widgets(*window).tab_widget->tabText(i).remove(
            QLatin1Char('&'));
    }
    QCOMPARE(captions,
             (QStringList{"Login", "Filters", "Sponsor Bids", "Avoid Clients", "Subjects",
                          "Keywords", "Auto-Message", "Clients Log", "Log", "Review", "Results"}));
    QCOMPARE(ui::find_window_widgets(*window).start_button->text(), QStringLiteral("&Start Bot"));
    QCOMPARE(ui::find_window_widgets(*window).stop_button->text(), QStringLiteral("S&top Bot"));
    QVERIFY(ui::find_window_widgets(*window).start_button->isEnabled());
    QVERIFY(!ui::find_window_widgets(*window).stop_button->isEnabled());
    QVERIFY(ui::find_window_widgets(*window).start_button->minimumWidth() >= 120);
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(),
             QStringLiteral("Status: Idle"));
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->styleSheet(),
             QStringLiteral("font-style: italic; color: #555555; margin-top: 5px;"));
    QCOMPARE(ui::find_window_widgets(*window).password_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(ui::find_window_widgets(*window).min_deadline_combo->count(), 10);
    QCOMPARE(ui::find_window_widgets(*window).profile_management_group->title(),
             QStringLiteral("Manage Accounts / Profiles"));
    QVERIFY(!ui::find_window_widgets(*window).notify_after_bid_check->isChecked());
    QVERIFY(!ui::find_window_widgets(*window).ignore_min_budget_check->isChecked());
}

void TestLoginFiltersTabs::profile_directory_that_cannot_be_made() {
    WindowFixture fixture;
    // A file where the data directory should be.
    QVERIFY(QDir().mkpath(QFileInfo(fixture.data_dir()).path()));
    // Just the parent directory was made above. Opening the file for writing creates it at the
    // data directory's own path, so no "Work" folder can be made beneath it and construction has
    // to throw.
    QFile blocker(fixture.data_dir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_EXCEPTION_THROWN(fixture.make_window(QStringLiteral("Work")), std::runtime_error);
}

void TestLoginFiltersTabs::shipped_subject_catalogue_is_found() {
    WindowFixture fixture;
    QVERIFY(QFile::exists(
        ui::resource_path(QStringLiteral("quillory_subjects_with_urls_sorted.json"))));
    ui::WindowEnvironment env = fixture.environment();
    env.resource_dir.clear();  // the installation's own resource folder
    ui::MainWindow window(QStringLiteral("chrome"), QString(), env);
    QVERIFY(!ui::find_window_widgets(window).subjects_tab->catalogue().is_error_placeholder());
    // The shipped file, not the test's own three-subject one.
    QVERIFY(ui::find_window_widgets(window).subjects_tab->catalogue().names() !=
            (QStringList{"Algebra", "History", "Physics"}));
}

void TestLoginFiltersTabs::percentages_stay_coupled_data() {
    // Steps of "box=value"; after each, the other box holds 100 minus the value.
    QTest::addColumn<QStringList>("steps");
    // Traced: pay=30 puts down at 70, down=20 puts pay at 80, pay=55 puts down at 45. Each box
    // drives the other, whichever was changed last.
    QTest::newRow("back and forth") << QStringList{"pay=30", "down=20", "pay=55"};
    QTest::newRow("zero gives a hundred") << QStringList{"pay=0", "down=0"};
    QTest::newRow("a hundred gives zero") << QStringList{"down=100", "pay=100"};
    // The last step sets the value already held, for which a spin box sends no change signal; the
    // other box must simply still be at 10.
    QTest::newRow("same box twice") << QStringList{"down=10", "down=90", "down=90"};
}

void TestLoginFiltersTabs::percentages_stay_coupled() {
    QFETCH(QStringList, steps);
    WindowFixture fixture;
    auto window = fixture.make_window();
    for (const QString& step : steps) {
        const QStringList parts = step.split(QLatin1Char('='));
        const bool pay = parts[0] == QLatin1String("pay");
        const int value = parts[1].toInt();
        QSpinBox* changed = pay ? ui::find_window_widgets(*window).pay_after_percentage_spin
                                : ui::find_window_widgets(*window).downpayment_percentage_spin;
        QSpinBox* other = pay ? ui::find_window_widgets(*window).downpayment_percentage_spin
                              : ui::find_window_widgets(*window).pay_after_percentage_spin;
        changed->setValue(value);
        QCOMPARE(changed->value(), value);
        QCOMPARE(other->value(), 100 - value);
    }
}

void TestLoginFiltersTabs::any_amount_disables_the_budget_box() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    QVERIFY(ui::find_window_widgets(*window).min_budget_spin->isEnabled());
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->toolTip(),
             QStringLiteral("Minimum price of questions to bid on."));
    ui::find_window_widgets(*window).min_budget_spin->setValue(37.5);

    QTest::mouseClick(
        ui::find_window_widgets(*window).ignore_min_budget_check, Qt::LeftButton, {},
        QPoint(2, ui::find_window_widgets(*window).ignore_min_budget_check->height() / 2));
    QVERIFY(ui::find_window_widgets(*window).ignore_min_budget_check->isChecked());
    QVERIFY(!ui::find_window_widgets(*window).min_budget_spin->isEnabled());
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->toolTip(),
             QStringLiteral("Disabled because 'Bid on any amount' is checked."));

    ui::find_window_widgets(*window).ignore_min_budget_check->setChecked(false);
    QVERIFY(ui::find_window_widgets(*window).min_budget_spin->isEnabled());
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->value(), 37.5);
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->toolTip(),
             QStringLiteral("Minimum price of questions to bid on."));
}

void TestLoginFiltersTabs::budget_typed_above_the_range_is_held() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QDoubleSpinBox* spin = ui::find_window_widgets(*window).min_budget_spin;
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("5000"));
    spin->interpretText();
    QVERIFY(spin->value() <= 1000.0);
    spin->setValue(123456);
    QCOMPARE(spin->value(), 1000.0);
    QCOMPARE(spin->prefix(), QStringLiteral("$ "));
    QCOMPARE(spin->decimals(), 2);
}

void TestLoginFiltersTabs::show_and_hide_the_password() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*window).toggle_password_button->text(),
             QStringLiteral("Show"));
    QCOMPARE(ui::find_window_widgets(*window).toggle_password_button->toolTip(),
             QStringLiteral("Show/Hide password"));
    QVERIFY(!ui::find_window_widgets(*window).toggle_password_button->isCheckable());

    QTest::mouseClick(ui::find_window_widgets(*window).toggle_password_button, Qt::LeftButton);
    QCOMPARE(ui::find_window_widgets(*window).password_edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(ui::find_window_widgets(*window).toggle_password_button->text(),
             QStringLiteral("Hide"));

    QTest::mouseClick(ui::find_window_widgets(*window).toggle_password_button, Qt::LeftButton);
    QCOMPARE(ui::find_window_widgets(*window).password_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(ui::find_window_widgets(*window).toggle_password_button->text(),
             QStringLiteral("Show"));

    // Each click decides from the field's present mode.
    ui::find_window_widgets(*window).password_edit->setEchoMode(QLineEdit::Normal);
    QTest::mouseClick(ui::find_window_widgets(*window).toggle_password_button, Qt::LeftButton);
    QCOMPARE(ui::find_window_widgets(*window).password_edit->echoMode(), QLineEdit::Password);
}

// Days count 24 hours and weeks 168, so "3 days" is 72 and "2 weeks" is 336. Text lacking a number
// or a unit gives 0, the same as "Any Deadline", that is, no minimum. "2 weeks" is not among the
// window's entries, so the conversion works from the text and not from a fixed list.
void TestLoginFiltersTabs::deadline_hours_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("hours");
    QTest::newRow("hours") << "12 hours" << 12;
    QTest::newRow("days") << "3 days" << 72;
    QTest::newRow("week") << "1 week" << 168;
    QTest::newRow("weeks") << "2 weeks" << 336;
    QTest::newRow("any") << "Any Deadline" << 0;
    QTest::newRow("no unit") << "7" << 0;
    QTest::newRow("no number") << "hours" << 0;
}

void TestLoginFiltersTabs::deadline_hours() {
    QFETCH(QString, choice);
    QFETCH(int, hours);
    QCOMPARE(ui::deadline_hours(choice), hours);
}

QBB_TEST_MAIN(TestLoginFiltersTabs)
#include "tst_login_filters_tabs.moc"
