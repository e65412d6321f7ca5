// The page-health banner of the main window, shown offscreen: an engine whose watch sees the bid
// form's pay-now field missing on three questions puts the warning above the tabs, in words, and
// it stays (through more misses and the end of the run) until a page shows the field again.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <deque>
#include <memory>

#include "common/test_main.h"

#include "async/sleep.h"
#include "browser/page_health.h"
#include "support/window_fixture.h"
#include "ui/page_health_banner.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;

namespace {

// What the stand-in engine sees on its pages, fed by the test: (selector key, found).
struct Pages {
    std::deque<std::pair<std::string, bool>> queue;
};

// The engine's watch as run_bot runs it, on pages the test hands over.
async::Task<void> watching_engine(std::shared_ptr<Pages> pages, browser::StatusCallback status) {
    browser::start_page_health_watch(status);
    struct End {
        ~End() { browser::stop_page_health_watch(); }
    } end;
    for (;;) {
        while (!pages->queue.empty()) {
            const auto [key, found] = pages->queue.front();
            pages->queue.pop_front();
            browser::note_selector(key, found);
        }
        co_await async::sleep_ms(10);
    }
}

const QString PAY_NOW_CHANGED = QStringLiteral(
    "The marketplace page seems to have changed: the bid form's pay-now field was not found on "
    "the last 3 questions");

}  // namespace

class TestWindowPageHealth : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void banner_shows_until_the_element_is_found_again();
};

void TestWindowPageHealth::banner_shows_until_the_element_is_found_again() {
    browser::forget_page_health();
    WindowFixture fixture;
    auto pages = std::make_shared<Pages>();
    ui::WindowEnvironment env = fixture.environment();
    env.run_bot = [pages](QString, QString, double, double, browser::StatusCallback status,
                          std::optional<browser::SettingsRecord>) {
        return watching_engine(pages, std::move(status));
    };
    ui::MainWindow w(QStringLiteral("chrome"), QString(), env);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* banner = w.findChild<ui::PageHealthBanner*>();
    QVERIFY(banner);
    QVERIFY(!banner->isVisible());

    ui::find_window_widgets(w).username_edit->setText(QStringLiteral("tutor"));
    ui::find_window_widgets(w).password_edit->setText(QStringLiteral("secret"));
    QTest::mouseClick(ui::find_window_widgets(w).start_button, Qt::LeftButton);
    QVERIFY(w.bot_task_active());

    pages->queue = {{"bid_pay_now_input", false}, {"bid_pay_now_input", false}};
    QTRY_VERIFY(pages->queue.empty());
    QVERIFY(!banner->isVisible());
    pages->queue = {{"bid_pay_now_input", false}};
    QTRY_VERIFY(banner->isVisible());
    QVERIFY2(banner->text().startsWith(PAY_NOW_CHANGED), qPrintable(banner->text()));
    QVERIFY(banner->text().contains(QStringLiteral("Check pages...")));
    // The banner sits above the tabs, where the tutor looks first.
    QVERIFY(banner->mapTo(&w, QPoint(0, 0)).y() <
            ui::find_window_widgets(w).tab_widget->mapTo(&w, QPoint(0, 0)).y());

    // A second element joins it; other elements found leave it alone.
    pages->queue = {{"bid_submit_button", false},
                    {"bid_form", true},
                    {"bid_submit_button", false},
                    {"bid_submit_button", false},
                    {"bid_pay_now_input", false}};
    QTRY_VERIFY(banner->missing().size() == 2);
    QCOMPARE(banner->text().count(QStringLiteral("seems to have changed")), 2);

    // It stays after the run ends, and the next run's first find of each element clears it.
    w.on_stop_clicked();
    QTRY_VERIFY(!w.bot_task_active());
    QVERIFY(banner->isVisible());
    QTest::mouseClick(ui::find_window_widgets(w).start_button, Qt::LeftButton);
    QVERIFY(w.bot_task_active());
    pages->queue = {{"bid_pay_now_input", true}};
    QTRY_VERIFY(banner->missing() == QStringList{QStringLiteral("bid_submit_button")});
    QVERIFY(banner->isVisible());
    QVERIFY(!banner->text().contains(QStringLiteral("pay-now")));
    pages->queue = {{"bid_submit_button", true}};
    QTRY_VERIFY(!banner->isVisible());
    w.on_stop_clicked();
    QTRY_VERIFY(!w.bot_task_active());
    browser::forget_page_health();
}

QBB_TEST_MAIN(TestWindowPageHealth)
#include "tst_window_page_health.moc"
