// The window as a tutor meets it on a real X display: at its default size every tab's title is
// readable, with no scroll arrows. Screenshots of every tab, and of the Log tab with cards, are
// written to the build tree for a reviewer to open; they are not compared pixel by pixel.

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include "browser/bid_stats.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"

#include "support/window_fixture.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;

namespace {

// The folder lies beside the test program, so the result does not depend on the directory the test
// is started from. mkpath() also succeeds when the folder is already there.
QString screenshot_path(const QString& name) {
    const QDir dir(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots")));
    QDir().mkpath(dir.path());
    return dir.filePath(name + QStringLiteral(".png"));
}

// grab() paints the widget itself into a pixmap, so windows lying on top do not show in the
// picture. The image format follows from the .png ending. A failed save is recorded as a test
// failure, but returns only from this helper.
void save_screenshot(QWidget* window, const QString& name) {
    const QString path = screenshot_path(name);
    QVERIFY2(window->grab().save(path), qPrintable(path));
    qInfo("screenshot: %s", qPrintable(path));
}

// Builds an event in the form the log takes beside plain strings. Only the title, status and
// reason vary between cards; an empty reason is passed for outcomes that need none.
nlohmann::ordered_json card(const char* title, const char* status, const char* reason) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = "question_event";
    event["title"] = title;
    event["url"] = "https://market.example/questions/q-1";
    event["subject"] = "> Calculus";
    event["amount_str"] = "$12.00";
    event["client"] = "student42";
    event["status_text"] = status;
    event["reason"] = reason;
    return event;
}

}  // namespace

// The cases share no members: each builds its own fixture and window, so they can run alone or in
// any order.
class TestWindowScreenshots : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // When initTestCase() fails, Qt Test runs none of the cases. Tab widths and exposure measured
    // on another platform plugin, such as offscreen, would say nothing about a real X display.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void every_tab_title_fits_at_the_default_size() {
        WindowFixture fixture;
        fixture.screen = QRect(0, 0, 1280, 800);  // the Xvfb screen of the test command
        auto window = fixture.make_window(QStringLiteral("Work"));
        window->show();
        // The tab rectangles below are read only after the window is on screen, when its layout
        // has its final size.
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QCOMPARE(window->minimumSize(), QSize(700, 600));

        const QTabBar* bar = ui::find_window_widgets(*window).tab_widget->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            // A tab that does not fit has a rectangle reaching past the bar. For example, one from
            // 650 to 720 in a bar 700 wide fails here, and the message gives those numbers.
            const QRect tab = bar->tabRect(i);
            QVERIFY2(bar->rect().contains(tab),
                     qPrintable(QStringLiteral("tab '%1' at %2..%3 in a bar %4 wide")
                                    .arg(bar->tabText(i))
                                    .arg(tab.left())
                                    .arg(tab.right())
                                    .arg(bar->width())));
            // Guards against a shortened title inside a tab that fits. The text is measured with
            // its shortcut ampersand, so the check asks for slightly more room than the shown
            // title needs.
            QVERIFY(tab.width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
        }
        // QTabBar keeps its scroll arrows as tool button children even when they are not needed,
        // so their visibility is tested and not their existence.
        for (const QToolButton* arrow : bar->findChildren<QToolButton*>()) {
            QVERIFY2(!arrow->isVisible(), "the tab bar shows scroll arrows");
        }

        for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
            ui::find_window_widgets(*window).tab_widget->setCurrentIndex(i);
            // Lets the pending events run, so the page just chosen is laid out before it is
            // grabbed.
            QTest::qWait(0);
            // The index keeps the files in tab order. Spaces and ampersands are taken out of the
            // title, so "Re&view" gives a name ending in "Review".
            save_screenshot(
                window.get(),
                QStringLiteral("tab_%1_%2")
                    .arg(i)
                    .arg(bar->tabText(i).remove(QLatin1Char(' ')).remove(QLatin1Char('&'))));
        }
    }

    void log_tab_with_cards() {
        WindowFixture fixture;
        fixture.screen = QRect(0, 0, 1280, 800);
        auto window = fixture.make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        // The tab is looked up by its title without the ampersand, because its position may
        // change. If none matched, the wait for the log text further down would fail.
        for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
            if (ui::find_window_widgets(*window).tab_widget->tabText(i).remove(QLatin1Char('&')) ==
                QLatin1String("Log")) {
                ui::find_window_widgets(*window).tab_widget->setCurrentIndex(i);
            }
        }
        // Plain lines and cards are mixed on purpose: the picture should show how they follow each
        // other, with a card for success, a skip, a failed message, a sponsor problem and a failed
        // bid.
        window->log(QStringLiteral("Starting Quillory bidding bot..."));
        window->log(QStringLiteral("Login successful!"));
        window->log(card("Integrals of rational functions", "Bid Successful", ""));
        window->log(card("Essay on the causes of the war", "Skipped (Already Bid)", "already_bid"));
        window->log(card("Lab report on titration",
                         "Bid Successful, Msg Failed (messaging_not_allowed)", ""));
        window->log(card("Integrals of rational functions", "Bid Successful, Sponsor Issue",
                         "bid_successful_sponsor_failed_(sponsor_skipped_daily_budget)"));
        window->log(QStringLiteral("OFFLINE: Attempt 1. Waiting for internet..."));
        window->log(card("Balance the redox equation", "Bid Failed/Skipped",
                         "price_not_found (TimeoutError)"));
        // The log text is visible only when its tab is in front, so this also confirms that the
        // loop above found the tab.
        QTRY_VERIFY(ui::find_window_widgets(*window).log_text->isVisible());
        QTest::qWait(0);
        save_screenshot(window.get(), QStringLiteral("log_tab_cards"));
    }

    // A small laptop's screen: the tab bar and Start/Stop on it.
    void small_screen() {
        WindowFixture fixture;
        // The screen is only as high as the minimum height of 600 checked in the first case, so
        // there is no spare room below the window.
        fixture.screen = QRect(0, 0, 1024, 600);
        auto window = fixture.make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        // The button's own corner (0, 0) is turned into screen coordinates, as the fixture's
        // screen is given in those. contains() then needs the whole button inside, not just its
        // corner.
        const QRect start(ui::find_window_widgets(*window).start_button->mapToGlobal(QPoint(0, 0)),
                          ui::find_window_widgets(*window).start_button->size());
        QVERIFY(fixture.screen.contains(start));
        save_screenshot(window.get(), QStringLiteral("small_screen_1024x600"));
    }

    // No browser installed: the run has ended, the status names the cause, the Log tab's banner
    // says how to install one.
    void no_browser() {
        WindowFixture fixture;
        fixture.screen = QRect(0, 0, 1280, 800);
        // The scripted runner ends the run with the error text below, so the result does not
        // depend on the browsers this machine has.
        fixture.runner->script = ui_test::RunScript::OtherError;
        fixture.runner->error_text = QStringLiteral(
            "No Chrome, Edge or Chromium found: Cannot start 'chrome': No such file or directory");
        auto window = fixture.make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        // An empty result means that the check found no browser. It is handed in directly, without
        // looking at the machine.
        window->show_browser_check_result(std::nullopt);
        ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("tutor1"));
        ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
        window->on_start_clicked();
        // Nobody presses Stop here: the run ends by itself some time after the start, so the test
        // waits for it.
        QTRY_VERIFY(!window->is_running());
        // The status keeps the cause and drops the system's detail after the colon, "Cannot start
        // 'chrome'...", which would be too long for it.
        QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(),
                 QStringLiteral("Stopped: no Chrome, Edge or Chromium found"));
        save_screenshot(window.get(), QStringLiteral("no_browser_login"));
        for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
            if (ui::find_window_widgets(*window).tab_widget->tabText(i).remove(QLatin1Char('&')) ==
                QLatin1String("Log")) {
                ui::find_window_widgets(*window).tab_widget->setCurrentIndex(i);
            }
        }
        QTest::qWait(0);
        save_screenshot(window.get(), QStringLiteral("no_browser_log"));
    }

    // The Results tab of a day with reasons, a busy hour and sponsoring against a budget.
    void results_tab() {
        WindowFixture fixture;
        fixture.screen = QRect(0, 0, 1280, 800);
        auto window = fixture.make_window();
        // The counts narrow from step to step, 60 seen, 40 past the filters, 30 opened, 19 bid, as
        // they would on a real day.
        browser::BidCounts day;
        day.seen = 60;
        day.passed_filters = 40;
        day.opened = 30;
        day.bid = 19;
        day.sponsored = 4;
        // Spending is counted in whole cents: 325 is $3.25. Against the budget of $10.00 set
        // below, that leaves the $6.75 looked for at the end.
        day.sponsor_spent_cents = 325;
        day.messaged = 6;
        day.reasons = {
            {"filter_budget_page", 6}, {"already_bid_on_page", 3}, {"keyword_on_ignore_list", 2}};
        // Written to the file the tab itself reads and stamped with the current time, so it counts
        // as today's spending. The function returns the error text, and empty means success.
        QVERIFY(
            browser::record_bid_stats(ui::find_window_widgets(*window).results_tab->stats_path(),
                                      day, QDateTime::currentDateTimeUtc())
                .isEmpty());
        ui::find_window_widgets(*window)
            .sponsor_bids_tab->enable_daily_sponsor_budget_check->setChecked(true);
        ui::find_window_widgets(*window)
            .sponsor_bids_tab->daily_sponsor_budget_amount_spin->setValue(10.0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        // Results is the last tab, so its index is taken from the end.
        ui::find_window_widgets(*window).tab_widget->setCurrentIndex(
            ui::find_window_widgets(*window).tab_widget->count() - 1);
        // The statistics and the budget were changed from outside the tab, so it is told to read
        // them again before the label is checked.
        ui::find_window_widgets(*window).results_tab->refresh();
        QTest::qWait(0);
        QVERIFY(ui::find_window_widgets(*window).results_tab->sponsor_budget_label->text().contains(
            QStringLiteral("$6.75 left")));
        save_screenshot(window.get(), QStringLiteral("results_tab"));
    }
};

// QTEST_MAIN creates the full widget application that windows need, here on the display that
// initTestCase() asks for.
QTEST_MAIN(TestWindowScreenshots)
#include "tst_window_screenshots.moc"
