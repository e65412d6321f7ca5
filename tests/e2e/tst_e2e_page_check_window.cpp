// "Check pages" from the control window's Login tab, with the real engine against the sandbox
// marketplace in the browser it starts itself: the table the tutor sees after a check of plain
// pages (every checked row green) and after the bid form's pay-now field was renamed (that row red,
// the status counting it). Nothing is bid.
#include <QtTest>

#include "common/test_main.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

#include "common/prompt_recorder.h"
#include "runner_fixture.h"
#include "ui/main_window.h"
#include "ui/page_check_window.h"
#include "ui/window_widgets.h"
#include "window_home.h"

using namespace e2e;

namespace {

const QColor GREEN(QStringLiteral("#d4edda"));
const QColor RED(QStringLiteral("#f8d7da"));

struct ShownRow {
    QString result;
    QString page;
    QColor background;
};

// The table's row for the element named `what`.
std::optional<ShownRow> shown_row(const QTableWidget& table, const QString& what) {
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0) && table.item(row, 0)->text() == what) {
            return ShownRow{table.item(row, 1)->text(), table.item(row, 2)->text(),
                            table.item(row, 0)->background().color()};
        }
    }
    return std::nullopt;
}

}  // namespace

class TestE2ePageCheckWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void plain_pages_show_every_checked_row_green();
    void renamed_bid_field_turns_its_row_red();

  private:
    ui::WindowEnvironment environment();
    // Clicks the button and waits for the check to end; the check window, or null when none
    // opened or the check did not end.
    ui::PageCheckWindow* check(QPushButton* button);

    std::unique_ptr<RunnerFixture> fixture_;
    std::unique_ptr<e2e::WindowHome> home_;
    std::unique_ptr<ui::MainWindow> window_;
    PromptRecorder boxes_;
};

ui::WindowEnvironment TestE2ePageCheckWindow::environment() {
    ui::WindowEnvironment env;  // the real engine and page check
    env.prompt = boxes_.function();
    env.quit_application = [] {};
    env.start_update_check = false;  // no network here
    return env;
}

void TestE2ePageCheckWindow::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The window's data directory and credentials stay inside the test's own folder.
    home_ = std::make_unique<e2e::WindowHome>(fixture_->env().path());
    window_ = std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), QStringLiteral("Work"),
                                               environment());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestE2ePageCheckWindow::cleanupTestCase() {
    window_.reset();
    home_.reset();
    fixture_.reset();
}

ui::PageCheckWindow* TestE2ePageCheckWindow::check(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    ui::PageCheckWindow* shown = ui::find_window_widgets(*window_).page_check_window;
    if (!shown) {
        return nullptr;
    }
    [[maybe_unused]] const bool ended =
        QTest::qWaitFor([shown] { return !shown->active(); }, 240000);
    return shown->active() ? nullptr : shown;
}

void TestE2ePageCheckWindow::plain_pages_show_every_checked_row_green() {
    ui::MainWindow& w = *window_;
    QTest::keyClicks(ui::find_window_widgets(w).username_edit, RUNNER_USERNAME);
    QTest::keyClicks(ui::find_window_widgets(w).password_edit, RUNNER_PASSWORD);
    ui::find_window_widgets(w).run_in_background_check->setChecked(true);
    QVERIFY(ui::find_window_widgets(w).check_pages_button->isVisible() ||
            ui::find_window_widgets(w).check_pages_button->isVisibleTo(&w));
    ui::PageCheckWindow* shown = check(ui::find_window_widgets(w).check_pages_button);
    QVERIFY(shown && shown->isVisible());
    const QString status = shown->status_label->text();
    QVERIFY2(status.startsWith(QStringLiteral("Every element checked was found")),
             qPrintable(status + '\n' + browser::page_check_table(shown->report())));
    QCOMPARE(shown->table->rowCount(), int(shown->report().rows.size()));
    for (const QString& what : {QStringLiteral("the sign-in form's user-name field"),
                                QStringLiteral("the question list's entries"),
                                QStringLiteral("the question page's Place Bid button"),
                                QStringLiteral("the bid form's pay-now field")}) {
        const auto row = shown_row(*shown->table, what);
        QVERIFY2(row, qPrintable(what));
        QCOMPARE(row->result, QStringLiteral("found"));
        QCOMPARE(row->background, GREEN);
        QVERIFY2(row->page.startsWith(QString::fromStdString(fixture_->server().address())),
                 qPrintable(row->page));
    }
    const auto sponsor = shown_row(*shown->table, QStringLiteral("the sponsor button"));
    QVERIFY(sponsor && sponsor->result == QStringLiteral("not checked") && sponsor->page.isEmpty());
    QVERIFY(fixture_->server().record().bids.empty());
    QVERIFY(boxes_.prompts.empty());
}

void TestE2ePageCheckWindow::renamed_bid_field_turns_its_row_red() {
    ui::MainWindow& w = *window_;
    QVERIFY(ui::find_window_widgets(w).page_check_window);
    fixture_->server().set_renamed({{"teacher.forms.bid.payNow", "teacher.forms.bid.amountNow"}});
    // Checked again from the check window's own button; the profile is signed in by now.
    ui::PageCheckWindow* shown = check(ui::find_window_widgets(w).page_check_window->check_button);
    fixture_->server().set_renamed({});
    QVERIFY(shown);
    const auto pay_now = shown_row(*shown->table, QStringLiteral("the bid form's pay-now field"));
    QVERIFY(pay_now);
    QCOMPARE(pay_now->result, QStringLiteral("not found"));
    QCOMPARE(pay_now->background, RED);
    QVERIFY2(pay_now->page.contains(QStringLiteral("/questions/")), qPrintable(pay_now->page));
    const auto pay_later =
        shown_row(*shown->table, QStringLiteral("the bid form's pay-when-done field"));
    QVERIFY(pay_later && pay_later->background == GREEN);
    const QString status = shown->status_label->text();
    QVERIFY2(status.startsWith(QStringLiteral("1 element(s) not found")), qPrintable(status));
    QVERIFY(fixture_->server().record().bids.empty());
}

QBB_TEST_MAIN(TestE2ePageCheckWindow)
#include "tst_e2e_page_check_window.moc"
