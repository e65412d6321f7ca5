// The rehearsal from the tutor's side: the Login tab's button opens its window, Start Rehearsal
// runs the real engine in a real browser with the tutor's preferences against the shipped
// practice scenario for two minutes, and it ends by itself. It bids, sponsors, messages and
// skips with reasons on the practice marketplace, signs in with the practice account only, and
// leaves every file of the tutor's data directory as it was.
#include <QtTest>

#include "common/test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <map>
#include <memory>

#include "async/pacing.h"
#include "browser/bid_stats.h"
#include "browser/browser_profile.h"
#include "browser/marketplace.h"
#include "engine_run.h"
#include "sandbox/record.h"
#include "sandbox/scenario.h"
#include "ui/main_window.h"
#include "ui/rehearsal.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/window_widgets.h"
#include "window_home.h"

namespace {

const QString TUTOR_USERNAME = QStringLiteral("real-tutor");
const QString TUTOR_PASSWORD = QStringLiteral("Juniper^Falcon-60913");
const QString REHEARSAL_MESSAGE = QStringLiteral("Hello, I can help with this one today.");

// Every file below `root` by its relative path, with a digest of its content and its time of
// last change.
std::map<QString, QString> snapshot(const QString& root) {
    std::map<QString, QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QString digest = QStringLiteral("(unreadable)");
        if (file.open(QIODevice::ReadOnly)) {
            digest = QString::fromLatin1(
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        files[QDir(root).relativeFilePath(path)] =
            digest + QLatin1Char(' ') +
            QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    return files;
}

QString differences(const std::map<QString, QString>& before,
                    const std::map<QString, QString>& after) {
    QStringList lines;
    for (const auto& [path, state] : after) {
        const auto old = before.find(path);
        if (old == before.end()) {
            lines << QStringLiteral("new: ") + path;
        } else if (old->second != state) {
            lines << QStringLiteral("changed: ") + path;
        }
    }
    for (const auto& [path, state] : before) {
        if (!after.count(path)) {
            lines << QStringLiteral("gone: ") + path;
        }
    }
    return lines.join('\n');
}

}  // namespace

class TestE2eRehearsal : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rehearsal_bids_on_the_practice_marketplace_and_leaves_the_profile_alone();

  private:
    std::unique_ptr<e2e::IsolatedEnvironment> env_;
    // The engine's own pauses shortened; the rehearsal's two minutes and the browser's
    // allowances stay real.
    async::ScaledPacing fast_{0.05};
    std::unique_ptr<async::PacingOverride> pacing_;
    std::unique_ptr<e2e::WindowHome> home_;
    std::unique_ptr<ui::MainWindow> window_;
    QStringList prompts_;
};

void TestE2eRehearsal::initTestCase() {
    env_ = std::make_unique<e2e::IsolatedEnvironment>();
    QVERIFY(env_->valid());
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
    // The window's data directory and credentials stay inside the test's own folder.
    home_ = std::make_unique<e2e::WindowHome>(env_->path());
    ui::WindowEnvironment env;  // the real engine
    env.prompt = [this](QWidget*, const ui::Prompt& prompt) {
        prompts_ << prompt.title;
        return false;
    };
    env.beep = [] {};
    env.open_url = [](const QUrl&) { return false; };
    env.screen_geometry = [] { return QRect(0, 0, 1280, 800); };
    env.quit_application = [] {};
    env.start_update_check = false;
    env.notifications = ui::NotificationBackend{};  // no tray here
    window_ =
        std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), QStringLiteral("Work"), env);
}

void TestE2eRehearsal::cleanupTestCase() {
    if (window_ && ui::find_window_widgets(*window_).rehearsal_window &&
        ui::find_window_widgets(*window_).rehearsal_window->active()) {
        ui::find_window_widgets(*window_).rehearsal_window->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!ui::find_window_widgets(*window_).rehearsal_window->active(),
                                 60000);
    }
    window_.reset();
    home_.reset();
    pacing_.reset();
    env_.reset();
}

void TestE2eRehearsal::rehearsal_bids_on_the_practice_marketplace_and_leaves_the_profile_alone() {
    ui::MainWindow& w = *window_;
    w.show();
    // The tutor's own account and preferences, saved as a Start would save them.
    QTest::keyClicks(ui::find_window_widgets(w).username_edit, TUTOR_USERNAME);
    QTest::keyClicks(ui::find_window_widgets(w).password_edit, TUTOR_PASSWORD);
    ui::find_window_widgets(w).min_deadline_combo->setCurrentText(
        QString::fromLatin1(ui::ANY_DEADLINE));
    ui::find_window_widgets(w).min_budget_spin->setValue(10.0);
    ui::find_window_widgets(w).ignore_min_budget_check->setChecked(false);
    ui::find_window_widgets(w).downpayment_percentage_spin->setValue(60);
    ui::find_window_widgets(w).run_in_background_check->setChecked(true);
    ui::find_window_widgets(w).sponsor_bids_tab->enable_sponsor_bids_check->setChecked(true);
    ui::find_window_widgets(w).auto_message_tab->set_custom_messages({REHEARSAL_MESSAGE});
    ui::find_window_widgets(w).auto_message_tab->enable_auto_messaging_check->setChecked(true);
    w.save_settings();
    const QString data_root = QDir(env_->path()).filePath("xdg-data");
    const auto before = snapshot(data_root);
    QVERIFY(before.count(QDir(data_root).relativeFilePath(w.settings_file_path())));

    QTest::mouseClick(ui::find_window_widgets(w).rehearse_button, Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(w).rehearsal_window);
    ui::RehearsalWindow& r = *ui::find_window_widgets(w).rehearsal_window;
    QVERIFY(QTest::qWaitForWindowExposed(&r));
    QVERIFY(!r.active());
    QVERIFY(!r.data_path().startsWith(data_root));  // its folder lies outside the profiles
    r.minutes_spin->setValue(2);
    QTest::mouseClick(r.start_button, Qt::LeftButton);
    QVERIFY2(r.active(), qPrintable(r.status_label->text()));
    QCOMPARE(r.progress_label->text(), QStringLiteral("Starting the browser..."));
    QVERIFY(!r.start_button->isEnabled());
    QVERIFY(!ui::find_window_widgets(w).start_button->isEnabled());
    QVERIFY(browser::marketplace_base_url().startsWith(QLatin1String("http://127.0.0.1:")));

    // The tutor's Start is refused while the rehearsal holds the marketplace address.
    w.on_start_clicked();
    QCOMPARE(prompts_, QStringList{QStringLiteral("Rehearsal Running")});
    QVERIFY(!w.bot_task_active());

    // It ends by itself after the two minutes (plus the engine's wind-down).
    QTRY_VERIFY_WITH_TIMEOUT(!r.active(), 200000);
    QVERIFY(ui::find_window_widgets(w).start_button->isEnabled());
    QCOMPARE(browser::marketplace_base_url(), QStringLiteral("https://www.quillory.com"));

    // The engine's steps showed as they came, the sign-in among them.
    const QString log = r.log_view->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("] Signing in to the practice marketplace (attempt 1/")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("] Signed in — looking at the open questions...")),
             qPrintable(log));

    const sandbox::Record record = r.marketplace_record();
    QVERIFY2(!record.bids.empty(), qPrintable(r.status_label->text()));
    QVERIFY(std::any_of(record.sponsorships.begin(), record.sponsorships.end(),
                        [](const auto& s) { return s.status == "confirmed"; }));
    QVERIFY(std::any_of(record.messages.begin(), record.messages.end(),
                        [](const auto& m) { return m.text == REHEARSAL_MESSAGE.toStdString(); }));
    // Signed in with the practice account; the tutor's name and password never left the window.
    const auto practice = sandbox::Scenario::from_json(
        nlohmann::json::parse(ui::practice_scenario_json().toStdString()));
    QVERIFY(!record.sign_ins.empty());
    for (const auto& sign_in : record.sign_ins) {
        QCOMPARE(sign_in.username, practice.accounts.front().username);
        QVERIFY(sign_in.password_correct);
        QVERIFY(sign_in.password_length != std::size_t(TUTOR_PASSWORD.size()));
    }
    for (const auto& bid : record.bids) {
        QCOMPARE(bid.username, practice.accounts.front().username);
    }

    // What the window shows: bids, and the $4 question skipped by the tutor's $10 minimum.
    QVERIFY(r.would_bid_count() > 0);
    QVERIFY(r.questions_table->rowCount() > 0);
    const browser::BidCounts& run = r.results_tab->run_counts();
    QVERIFY(run.bid > 0);
    QVERIFY(run.sponsored > 0);
    QVERIFY(run.messaged > 0);
    QVERIFY2(
        std::any_of(run.reasons.begin(), run.reasons.end(),
                    [](const auto& reason) { return reason.first.startsWith("filter_budget"); }),
        "no budget skip among the reasons");
    QVERIFY(r.summary_label->text().contains(
        QStringLiteral("Would have bid: %1").arg(r.would_bid_count())));

    // The engine kept its files in the rehearsal's own folder, and its browser is gone.
    QVERIFY(
        QFile::exists(QDir(r.data_path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE))));
    QTRY_COMPARE_WITH_TIMEOUT(e2e::alive_mentioning(browser::browser_profile_dir(r.data_path())), 0,
                              15000);

    const auto after = snapshot(data_root);
    const QString changed = differences(before, after);
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    QVERIFY(e2e::files_containing(env_->path(), TUTOR_PASSWORD).isEmpty());
}

QBB_TEST_MAIN(TestE2eRehearsal)
#include "tst_e2e_rehearsal.moc"
