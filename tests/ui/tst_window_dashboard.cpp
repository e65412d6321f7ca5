// The profile dashboard inside the window: what each mode shows, the refresh timer that closing
// stops, and the move from single-user mode into a first profile, after which closing the window
// writes nothing back under the single-user names.
#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "support/window_fixture.h"

using ui_test::WindowFixture;

class TestWindowDashboard : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void singleUserWindowOffersOnlyTheMove();
    void profileWindowListsProfilesAndClosingStopsTheTimer();
    void moveIntoAProfileThenCloseWritesNothingBack();
};

void TestWindowDashboard::singleUserWindowOffersOnlyTheMove() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(window->profile_dashboard);
    QVERIFY(window->profile_dashboard->add_account_button->isVisible());
    QVERIFY(!window->profile_dashboard->profile_status_table->isVisible());
    QVERIFY(!window->profile_dashboard->manage_profiles_button->isVisible());
    QVERIFY(!window->profile_status_timer);
}

void TestWindowDashboard::profileWindowListsProfilesAndClosingStopsTheTimer() {
    WindowFixture fixture;
    QDir().mkpath(fixture.profile_dir(QStringLiteral("Home")));
    auto window = fixture.make_window(QStringLiteral("Work"));
    window->show();
    QTableWidget* table = window->profile_dashboard->profile_status_table;
    QVERIFY(table->isVisible());
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Home"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Stopped"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Current Session"));
    QVERIFY(window->profile_status_timer);
    QVERIFY(window->profile_status_timer->isActive());

    window->close();
    QVERIFY(!window->profile_status_timer->isActive());
    QCOMPARE(fixture.quits, 1);
}

void TestWindowDashboard::moveIntoAProfileThenCloseWritesNothingBack() {
    WindowFixture fixture;
    fixture.write_settings(R"({"username": "john.doe 99", "min_budget": 25.0})");
    QVERIFY(fixture.store.write("QuilloryBot", "site_password", "Saved pw 1").isEmpty());
    auto window = fixture.make_window();
    window->show();
    QCOMPARE(window->password_edit->text(), QStringLiteral("Saved pw 1"));

    QTest::mouseClick(window->profile_dashboard->add_account_button, Qt::LeftButton);
    QVERIFY(window->profile_dashboard->migrated());
    QCOMPARE(fixture.prompts.back().title, QStringLiteral("Migration Complete"));
    // The window closed itself and quit; the single-user folder got nothing back.
    QCOMPARE(fixture.quits, 1);
    QVERIFY(!QFile::exists(fixture.settings_path()));
    const QString moved = fixture.settings_path(QStringLiteral("johndoe99"));
    QVERIFY(QFile::exists(moved));
    QVERIFY(fixture.read_settings(QStringLiteral("johndoe99")).contains("25.0"));
    QVERIFY(!fixture.store.read("QuilloryBot", "site_password").value.has_value());
    QCOMPARE(fixture.store.read("QuilloryBot_johndoe99", "site_password").value.value_or(""),
             QStringLiteral("Saved pw 1"));
}

QTEST_MAIN(TestWindowDashboard)
#include "tst_window_dashboard.moc"
