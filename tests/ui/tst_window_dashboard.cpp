// The profile dashboard inside the window: what each mode shows, the refresh timer that closing
// stops, and the move from single-user mode into a first profile, which carries what was typed
// since the last save and after which closing the window writes nothing back under the
// single-user names.
#include <QtTest>

#include "common/test_main.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "common/private_mounts.h"
#include "support/window_fixture.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;

// Drives a real main window built by a fixture and checks the dashboard, the settings file, the
// password store, the prompts and the count of quit requests. Each test makes its own
// WindowFixture, so no state passes between them. The move tests put saved data in place before
// make_window, since the window fills its fields from it, then click add_account_button and look
// at both the old single-user names and the new profile's names.
class TestWindowDashboard : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void single_user_window_offers_only_the_move();
    void profile_window_lists_profiles_and_closing_stops_the_timer();
    void move_into_a_profile_then_close_writes_nothing_back();
    // Qt Test pairs this slot with the one of the same name without "_data": it runs first, and
    // the other then runs once for each row it adds.
    void move_carries_what_was_typed_since_the_last_save_data();
    void move_carries_what_was_typed_since_the_last_save();
    void move_waits_for_a_save_that_can_be_made();
};

void TestWindowDashboard::single_user_window_offers_only_the_move() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard);
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->add_account_button->isVisible());
    QVERIFY(!ui::find_window_widgets(*window).profile_dashboard->profile_status_table->isVisible());
    QVERIFY(
        !ui::find_window_widgets(*window).profile_dashboard->manage_profiles_button->isVisible());
    // In single-user mode the timer pointer is null, not merely a stopped timer, so code shared by
    // both modes must test it before use.
    QVERIFY(!ui::find_window_widgets(*window).profile_dashboard->profile_status_timer);
}

void TestWindowDashboard::profile_window_lists_profiles_and_closing_stops_the_timer() {
    WindowFixture fixture;
    // A bare folder is enough for "Home" to be listed; no settings file is put in it.
    QDir().mkpath(fixture.profile_dir(QStringLiteral("Home")));
    auto window = fixture.make_window(QStringLiteral("Work"));
    window->show();
    QTableWidget* table = ui::find_window_widgets(*window).profile_dashboard->profile_status_table;
    QVERIFY(table->isVisible());
    // One row comes from the "Home" folder and one is the window's own profile, "Work", which
    // counts as the current session.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Home"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Stopped"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Current Session"));
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->profile_status_timer);
    // The check above returns from the test on a null timer, so this call never goes through one.
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->profile_status_timer->isActive());

    window->close();
    // The window object outlives close(), so its widgets can still be read here.
    QVERIFY(!ui::find_window_widgets(*window).profile_dashboard->profile_status_timer->isActive());
    QCOMPARE(fixture.quits, 1);
}

void TestWindowDashboard::move_into_a_profile_then_close_writes_nothing_back() {
    WindowFixture fixture;
    fixture.write_settings(R"({"username": "john.doe 99", "min_budget": 25.0})");
    // An empty result from write means success; anything else stops the test before the window is
    // made.
    QVERIFY(fixture.store.write("QuilloryBot", "site_password", "Saved pw 1").isEmpty());
    auto window = fixture.make_window();
    window->show();
    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QStringLiteral("Saved pw 1"));

    // Nothing below waits, so the move, its last prompt and the closing of the window must all
    // finish within this click.
    QTest::mouseClick(ui::find_window_widgets(*window).profile_dashboard->add_account_button,
                      Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->migrated());
    QCOMPARE(fixture.prompts.back().title, QStringLiteral("Migration Complete"));
    // The window closed itself and quit; the single-user folder got nothing back.
    QCOMPARE(fixture.quits, 1);
    QVERIFY(!QFile::exists(fixture.settings_path()));
    // The profile name is the username without its dot and space: "john.doe 99" becomes
    // "johndoe99".
    const QString moved = fixture.settings_path(QStringLiteral("johndoe99"));
    QVERIFY(QFile::exists(moved));
    // This compares text, not a number, so a file that held 25 without its decimal would fail.
    QVERIFY(fixture.read_settings(QStringLiteral("johndoe99")).contains("25.0"));
    // The password is moved, not copied: the old entry goes, and the same text is found under the
    // service name with "_johndoe99" added.
    QVERIFY(!fixture.store.read("QuilloryBot", "site_password").value.has_value());
    QCOMPARE(fixture.store.read("QuilloryBot_johndoe99", "site_password").value.value_or(""),
             QStringLiteral("Saved pw 1"));
}

void TestWindowDashboard::move_carries_what_was_typed_since_the_last_save_data() {
    QTest::addColumn<QByteArray>("saved_file");   // empty: no file yet
    QTest::addColumn<QString>("saved_password");  // empty: none stored
    QTest::addColumn<QString>("typed_username");
    QTest::addColumn<QString>("typed_password");
    QTest::addColumn<double>("typed_budget");
    QTest::addColumn<QString>("profile");
    // The saved and typed names differ, so this row shows that the profile is named from the typed
    // one. The underscore in "jane_roe" is kept.
    QTest::newRow("typed over what was saved")
        << QByteArray(R"({"username": "john.doe 99", "min_budget": 25.0})")
        << QStringLiteral("Saved pw 1") << QStringLiteral("jane_roe")
        << QStringLiteral("Typed pw 2") << 40.0 << QStringLiteral("jane_roe");
    // With no file and no stored password, the typed values are the only source. The dot goes from
    // the profile name, giving "firstuser".
    QTest::newRow("nothing saved before")
        << QByteArray() << QString() << QStringLiteral("first.user") << QStringLiteral("New pw 3")
        << 15.5 << QStringLiteral("firstuser");
}

void TestWindowDashboard::move_carries_what_was_typed_since_the_last_save() {
    QFETCH(QByteArray, saved_file);
    QFETCH(QString, saved_password);
    QFETCH(QString, typed_username);
    QFETCH(QString, typed_password);
    QFETCH(double, typed_budget);
    QFETCH(QString, profile);
    WindowFixture fixture;
    // For an empty column the file is left out altogether, not written empty, so the window starts
    // as on a first run.
    if (!saved_file.isEmpty()) {
        fixture.write_settings(saved_file);
    }
    if (!saved_password.isEmpty()) {
        QVERIFY(fixture.store.write("QuilloryBot", "site_password", saved_password).isEmpty());
    }
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Typed, never saved: no Start, no close.
    ui::find_window_widgets(*window).username_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(*window).username_edit, typed_username);
    // keyClicks adds to the text already in the field, so without clearing, the saved password
    // would be mixed with the typed one.
    ui::find_window_widgets(*window).password_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(*window).password_edit, typed_password);
    ui::find_window_widgets(*window).min_budget_spin->setValue(typed_budget);

    QTest::mouseClick(ui::find_window_widgets(*window).profile_dashboard->add_account_button,
                      Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->migrated());
    QCOMPARE(fixture.prompts.back().title, QStringLiteral("Migration Complete"));
    QVERIFY(!QFile::exists(fixture.settings_path()));
    const auto moved = nlohmann::ordered_json::parse(fixture.read_settings(profile).toStdString());
    // The file keeps the username as typed, "first.user", though its profile is "firstuser". A
    // missing key falls back to an empty string and fails the comparison instead of throwing.
    QCOMPARE(QString::fromStdString(moved.value("username", std::string())), typed_username);
    QCOMPARE(moved.value("min_budget", 0.0), typed_budget);
    // The password belongs in the store only, never in the settings file.
    QVERIFY(!moved.contains("password"));
    QCOMPARE(fixture.store.stored("QuilloryBot_" + profile, "site_password"),
             std::optional<QString>(typed_password));
    // In the second row nothing was stored here at first, so this also catches an entry saved on
    // the way and left behind by the move.
    QVERIFY(!fixture.store.stored("QuilloryBot", "site_password").has_value());
}

// A full disk fails the save before the move: nothing moves, the tutor is told, and what was
// typed stays in the window, so that a later attempt with room again carries it.
void TestWindowDashboard::move_waits_for_a_save_that_can_be_made() {
    WindowFixture fixture;
    // Set up before any settings are written, so that they land on the small disk. Being declared
    // after the fixture, it is also destroyed before it.
    app_test::SmallDisk disk(fixture.data_dir());
    // A system that cannot mount skips the test; a mount that was possible but failed is a test
    // failure.
    if (!disk.possible()) {
        QSKIP("needs a mount namespace of its own (root)");
    }
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));

    const QByteArray old_file = R"({"username": "lee", "min_budget": 25.0})";
    fixture.write_settings(old_file);
    QVERIFY(fixture.store.write("QuilloryBot", "site_password", "Saved pw 1").isEmpty());
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    ui::find_window_widgets(*window).username_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(*window).username_edit, QStringLiteral("lee.typed"));
    ui::find_window_widgets(*window).password_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(*window).password_edit, QStringLiteral("Typed pw 9"));
    ui::find_window_widgets(*window).min_budget_spin->setValue(40.0);

    const QString filler_path = QDir(fixture.data_dir()).filePath(QStringLiteral("filler"));
    // The disk is filled only once the window is open and the fields are typed, so the save made
    // by the click is what meets it.
    QVERIFY(disk.fill());

    ui_test::StdoutCapture out;
    QTest::mouseClick(ui::find_window_widgets(*window).profile_dashboard->add_account_button,
                      Qt::LeftButton);
    QVERIFY(!ui::find_window_widgets(*window).profile_dashboard->migrated());
    QVERIFY(out.logged().contains(QStringLiteral(
        "MIGRATION_ERROR: The current settings could not be saved before the move.")));
    QCOMPARE(fixture.prompts.back().title, QStringLiteral("Migration Failed"));
    // "Migration Failed" is the last prompt, so the notice about the save came earlier and is
    // looked for in the whole list.
    QVERIFY(
        std::any_of(fixture.prompts.begin(), fixture.prompts.end(), [](const ui::Prompt& shown) {
            return shown.title == QStringLiteral("Settings Not Saved");
        }));
    // Nothing moved: the single-user file and password entry are where they were.
    QCOMPARE(fixture.read_settings(), old_file);
    // A refused move may not leave even an empty profiles folder.
    QVERIFY(!QDir(QDir(fixture.data_dir()).filePath(QStringLiteral("profiles"))).exists());
    QVERIFY(fixture.store.stored("QuilloryBot", "site_password").has_value());
    QVERIFY(!fixture.store.stored("QuilloryBot_leetyped", "site_password").has_value());
    QCOMPARE(fixture.quits, 0);

    // Removing the filler makes room again. The second click uses the same window with nothing
    // retyped, so the values checked below can only have come from its fields.
    QVERIFY(QFile::remove(filler_path));
    QTest::mouseClick(ui::find_window_widgets(*window).profile_dashboard->add_account_button,
                      Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(*window).profile_dashboard->migrated());
    const auto moved =
        nlohmann::ordered_json::parse(fixture.read_settings("leetyped").toStdString());
    QCOMPARE(QString::fromStdString(moved.value("username", std::string())),
             QStringLiteral("lee.typed"));
    // 40.0 is the typed budget; 25.0 would mean that the old file had been moved without a fresh
    // save.
    QCOMPARE(moved.value("min_budget", 0.0), 40.0);
    QCOMPARE(fixture.store.stored("QuilloryBot_leetyped", "site_password"),
             std::optional<QString>(QStringLiteral("Typed pw 9")));
}

QBB_TEST_MAIN(TestWindowDashboard)
#include "tst_window_dashboard.moc"
