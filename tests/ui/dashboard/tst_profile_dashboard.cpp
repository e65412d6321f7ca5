/*
 * Drives a ProfileDashboard through Qt Test and checks what it shows in its table and what it asks
 * its environment to do. Each test first puts profile folders, lock files and env_ changes in
 * place, then calls make_dashboard, whose set-up already runs the first refresh. The callbacks in
 * env_ record starts, boxes and close or quit calls in members that the assertions read
 * afterwards. Some tests swap a recorder for a held probe, a throwing start or a real second
 * process. init and cleanup give each run its own data directory and password store and take them
 * down in a set order.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <QHeaderView>
#include <QLineEdit>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/hung_port.h"
#include "common/prompt_recorder.h"
#include "common/wait_for.h"
#include "platform/file_lock.h"
#include "platform/local_port.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testing/credential_store_override.h"
#include "ui/dashboard/profile_dashboard.h"
#include "utils/instance_lock.h"
#include "utils/testing/console_capture.h"

using ui::DashboardEnvironment;
using ui::ProfileDashboard;

namespace {

// Entry name of the saved password. The move keeps this name and changes the service it is stored
// under, from "QuilloryBot" to "QuilloryBot_" plus the profile name.
const QString ENTRY = QStringLiteral("site_password");
// An absolute path in a folder that does not exist, so a real start of it fails without any search
// of PATH.
const QString NO_SUCH_PROGRAM = QStringLiteral("/nonexistent-qbb-folder/quillory-bidding-bot");

using Box = ui::Prompt;

// One recorded call of env_.start_detached, kept so that a test can compare the exact command
// without running it.
struct Start {
    QString program;
    QStringList arguments;
};

// Creates or truncates the file; its folder must already exist. The QFile closes on return, so the
// content is on disk for other processes by then. A failed check in here marks the test as failed
// but returns from this helper, not from the caller.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // write() returns the number of bytes taken, or -1 on an error, so this also catches a short
    // write.
    QCOMPARE(file.write(content), content.size());
}

// Returns a marker instead of empty bytes when the file cannot be opened, so a comparison can tell
// a lost file from an empty one and prints a readable difference.
QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll();
}

// Probes that answer only when the test lets them, counting the calls per profile. Called on
// the dashboard's pool threads.
class HeldProbes {
  public:
    explicit HeldProbes(QHash<QString, bool> answers) : answers_(std::move(answers)) {}

    // Counts the call before it waits, so calls() includes probes that are still held. A name with
    // no entry in answers_ gets false, which the dashboard treats as "not running".
    bool probe(const QString& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_[name];
        // wait() gives up the mutex while it sleeps, so further probes can come in and calls() can
        // run. The predicate covers spurious wake-ups and also lets a probe that arrives after
        // release() pass at once.
        released_.wait(lock, [this] { return open_; });
        return answers_.value(name, false);
    }
    // Opens the gate for good: nothing sets open_ back to false. A second call is harmless, which
    // matters because a test may release the probes and cleanup does so again.
    void release() {
        {
            // The flag changes under the mutex so that a probe which has just found it false
            // cannot miss the notification before it falls asleep.
            std::lock_guard<std::mutex> guard(mutex_);
            open_ = true;
        }
        // Wakes all waiters, since one probe per profile may be held. The guard's scope has ended,
        // so the woken threads do not run straight into a locked mutex.
        released_.notify_all();
    }
    // Returns a copy taken under the lock: a snapshot that later probes on other threads do not
    // change.
    QHash<QString, int> calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }

  private:
    const QHash<QString, bool> answers_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_, like calls_.
    bool open_ = false;
    QHash<QString, int> calls_;
};

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. One object serves the whole run, so members keep their values
// from test to test unless init or cleanup resets them.
class TestProfileDashboard : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs before each test and before each data row, so every row starts with an empty data
    // directory and an empty password store.
    void init();
    // Runs after a test that failed as well, so tests leave locks, launched processes and held
    // probes for it to clear up.
    void cleanup();

    void single_user_window_offers_only_the_move();
    void profile_window_lists_every_profile_with_its_status();
    void profiles_are_listed_in_code_point_order();
    void many_profiles_fit_and_filter();
    void a_profile_served_by_another_process_is_running_until_it_crashes();
    void show_window_reaches_the_process_serving_the_profile();
    void show_window_that_reaches_nobody_is_reported();
    void a_refresh_never_waits_for_a_hung_probe();
    void the_window_runs_while_probes_are_out();
    void closing_while_probes_hang();
    void launch_starts_the_program_for_the_profile_and_refreshes_later();
    void launch_failure_is_reported();
    void a_refresh_while_the_launch_error_box_is_open();
    void manage_all_profiles_restarts_only_when_confirmed_data();
    void manage_all_profiles_restarts_only_when_confirmed();
    void restart_failure_keeps_the_window();
    void add_another_account_migrates_data();
    void add_another_account_migrates();
    void add_another_account_declined_changes_nothing();
    void a_move_without_files_still_creates_the_profile();
    void a_failed_move_is_reported_data();
    void a_failed_move_is_reported();
    void table_height_shows_every_row();
    void the_real_question_box_has_the_asked_default_data();
    void the_real_question_box_has_the_asked_default();

  private:
    // The window's group box, as the login tab places it, and a dashboard in it.
    ProfileDashboard& make_dashboard(const QString& profile_name);
    QString profiles_dir() const { return QDir(data_dir_).filePath(QStringLiteral("profiles")); }
    // A profile is simply a folder under profiles_dir(). mkpath makes missing parents and also
    // succeeds when the folder exists.
    void make_profile(const QString& name) { QVERIFY(QDir().mkpath(profile_path(name))); }
    QString profile_path(const QString& name) const { return QDir(profiles_dir()).filePath(name); }
    // The second processes put their lock files at this same path: tests wait for the file to
    // appear here, so this layout must match that of the instance lock.
    QString lock_file(const QString& name) const {
        return QDir(data_dir_).filePath(QStringLiteral("locks/%1.pid").arg(name));
    }
    int row_of(const QString& name) const;
    QString status_of(const QString& name) const;
    // The row's Launch button (none for a running profile).
    QPushButton* launch_button_of(const QString& name) const {
        // A running profile also has a button, with the text "Show window", so the text decides. A
        // null result can mean no such row, no button in the row or a button of the other kind.
        QPushButton* button = action_button_of(name);
        return button != nullptr && button->text() == QLatin1String("Launch") ? button : nullptr;
    }
    QPushButton* action_button_of(const QString& name) const;
    // A lock file naming this test process, which holds its lock: a live instance.
    void write_live_lock(const QString& name) {
        // The locks folder has to exist before the lock file in it can be created.
        QVERIFY(QDir().mkpath(QFileInfo(lock_file(name)).path()));
        // The lock object moves into held_locks_, which keeps the lock held after this helper
        // returns, until cleanup clears the list.
        held_locks_.push_back(platform::FileLock::try_take(lock_file(name)));
        QVERIFY(held_locks_.back() != nullptr);
        // write() reports an error as text, so an empty string means success. The content is the
        // process number in decimal digits.
        QCOMPARE(held_locks_.back()->write(QByteArray::number(QCoreApplication::applicationPid())),
                 QString());
    }
    // A lock file naming this live test process, whose lock nobody holds: left by an instance
    // that has ended, its number since taken by another process.
    void write_stale_lock(const QString& name) {
        QVERIFY(QDir().mkpath(QFileInfo(lock_file(name)).path()));
        // The number is that of a live process on purpose: with the number alone a reader would
        // take the instance for alive, and only the missing lock shows that it has ended.
        write_file(lock_file(name), QByteArray::number(QCoreApplication::applicationPid()));
    }
    // Waits until no probe is out, with a limit of 15000 milliseconds. It says nothing about which
    // answers came, so callers check the rows after it.
    bool wait_for_probes(ProfileDashboard& dashboard) {
        return test_common::wait_for([&] { return dashboard.probes_in_flight() == 0; }, 15000);
    }

    // Owns the locks taken by write_live_lock. Dropping an entry ends the live instance it stands
    // for.
    std::vector<std::unique_ptr<platform::FileLock>> held_locks_;
    // Removes its folder with all content when destroyed, so it has to outlive everything that
    // still works on files in it.
    std::unique_ptr<QTemporaryDir> data_home_;
    QString data_dir_;
    // The override below refers to this store, so the store is declared first and is destroyed
    // last of the two.
    std::unique_ptr<platform::MemoryCredentialStore> store_;
    std::optional<platform::testing::CredentialStoreOverride> use_store_;
    // Owns the group box and the dashboard through Qt's parent links, so resetting it destroys
    // both.
    std::unique_ptr<QWidget> window_;
    // This pointer and dashboard_ own nothing. They are set to null before the window goes, so
    // that none is left dangling.
    QGroupBox* group_ = nullptr;
    ProfileDashboard* dashboard_ = nullptr;

    // What the dashboard did through its environment.
    DashboardEnvironment env_;
    // Lines the dashboard passed to its log callback, in order. Several tests compare the whole
    // list, so an additional line is a failure too.
    QStringList log_;
    // Must stay above the references that follow: members are initialised in the order of their
    // declaration, and those references bind to parts of this object.
    PromptRecorder boxes_recorder_;
    std::vector<Box>& boxes_ = boxes_recorder_.prompts;
    std::deque<bool>& answers_ = boxes_recorder_.answers;  // none left: No
    // Commands the dashboard asked to start, including those where the replaced callback throws
    // after recording them.
    std::vector<Start> starts_;
    QStringList calls_;  // "close", "quit"
    QString username_;
    // Processes really started by a test. They are detached, so nothing ends them with the test
    // program; cleanup kills them by number.
    QList<platform::Pid> started_pids_;
    // Called while a recorded box counts as open, which lets a test act at the moment when a real
    // box would be running its own event loop.
    std::function<void()>& during_box_ = boxes_recorder_.while_shown;
    // Shared with the lambda in env_.probe, so that a probe still running on a pool thread keeps
    // the object alive.
    std::shared_ptr<HeldProbes> held_probes_;
};

void TestProfileDashboard::init() {
    data_home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(data_home_->isValid());
    // The instance lock finds the data directory through XDG_DATA_HOME, and so do the second
    // processes the tests start.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_home_->path()));
    // Asked only after XDG_DATA_HOME points to the temporary folder. Done earlier, it would give
    // the previous value's directory, and the tests would then write and move files in real user
    // data.
    data_dir_ = QString::fromStdString(platform::user_data_directory());
    QVERIFY(QDir().mkpath(data_dir_));

    store_ = std::make_unique<platform::MemoryCredentialStore>();
    // From here until use_store_ is reset, the platform's credential calls go to the store in
    // memory and not to the user's keyring.
    use_store_.emplace(*store_);

    log_.clear();
    boxes_recorder_.clear();
    starts_.clear();
    calls_.clear();
    username_.clear();
    started_pids_.clear();

    // Drops what an earlier test put in, such as a held probe or a show_window of its own. Both
    // stay unset here, so tests with a second process use the dashboard's real ones.
    env_ = {};
    // Reads the member at the time of the call, so a test can set username_ at any point before
    // the move starts.
    env_.username = [this] { return username_; };
    // Records the request and leaves the window open, so a test can still look at the widgets
    // afterwards.
    env_.close_window = [this] { calls_ << QStringLiteral("close"); };
    env_.quit_application = [this] { calls_ << QStringLiteral("quit"); };
    // Starts nothing. Tests that need a real process or a failing start replace this before they
    // call make_dashboard.
    env_.start_detached = [this](const QString& program, const QStringList& arguments) {
        starts_.push_back({program, arguments});
        return platform::Pid(0);
    };
    // Compared as text and never run by the recording callback above, so it does not have to
    // exist.
    env_.program = QStringLiteral("/opt/quillory/quillory-bidding-bot");
    env_.prompt = boxes_recorder_.function();
}

// The order matters: first end whatever may still be using the fixtures, then the window, then the
// password store, and the data directory last.
void TestProfileDashboard::cleanup() {
    // Gives the locks back while their folder still exists.
    held_locks_.clear();
    // A probe still held would keep the dashboard's destructor waiting.
    if (held_probes_) {
        held_probes_->release();
    }
    for (const platform::Pid pid : started_pids_) {
        try {
            // A process may have ended already, and that error must not stop the loop before the
            // remaining numbers are handled.
            platform::kill_process(pid);
        } catch (const platform::ProcessError&) {
            // Already gone.
        }
    }
    dashboard_ = nullptr;
    group_ = nullptr;
    // Destroys the dashboard, which waits for probes that are still out. They may touch lock
    // files, so data_home_ must still be there.
    window_.reset();
    held_probes_.reset();
    // Ends the override before the store it refers to is destroyed in the next step.
    use_store_.reset();
    store_.reset();
    data_home_.reset();
}

// An empty name gives a single-user window, any other name a window that belongs to that profile.
// Folders, lock files and env_ have to be ready before the call, because set-up reads them at
// once.
ProfileDashboard& TestProfileDashboard::make_dashboard(const QString& profile_name) {
    window_ = std::make_unique<QWidget>();
    auto* window_layout = new QVBoxLayout(window_.get());
    group_ = new QGroupBox(QStringLiteral("Manage Accounts / Profiles"), window_.get());
    auto* group_layout = new QVBoxLayout(group_);
    group_layout->setContentsMargins(9, 9, 9, 9);
    window_layout->addWidget(group_);
    dashboard_ = new ProfileDashboard(
        group_, profile_name, data_dir_, [this](const QString& line) { log_ << line; }, env_,
        window_.get());
    // In profile mode this fills the table, sends the first probes and starts the status timer, so
    // rows can be read as soon as make_dashboard returns.
    dashboard_->setup_profile_management_group();
    // The main window's minimum size: wide enough for the table's columns.
    window_->resize(700, 600);
    // isVisible() is false for any child of a window that is not shown, so without this the
    // visibility checks in the tests would mean nothing.
    window_->show();
    return *dashboard_;
}

// Compares the whole name, case included, and returns -1 when no row has it. Rows are looked up
// afresh each time because a refresh may move or remove them.
int TestProfileDashboard::row_of(const QString& name) const {
    QTableWidget* table = dashboard_->profile_status_table;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) != nullptr && table->item(row, 0)->text() == name) {
            return row;
        }
    }
    return -1;
}

QString TestProfileDashboard::status_of(const QString& name) const {
    const int row = row_of(name);
    if (row < 0 || dashboard_->profile_status_table->item(row, 1) == nullptr) {
        // A text that is no real status, so a comparison with a status fails clearly, and a test
        // can also ask for it to prove that a row has gone.
        return QStringLiteral("<no row>");
    }
    return dashboard_->profile_status_table->item(row, 1)->text();
}

QPushButton* TestProfileDashboard::action_button_of(const QString& name) const {
    const int row = row_of(name);
    if (row < 0) {
        return nullptr;
    }
    // The cell holds a wrapper widget whose layout centres the button, so the button is looked up
    // inside it. A cell without a widget, as in the window's own row, gives null.
    QWidget* cell = dashboard_->profile_status_table->cellWidget(row, 2);
    return cell == nullptr ? nullptr : cell->findChild<QPushButton*>();
}

// ---- set-up and refresh ----

void TestProfileDashboard::single_user_window_offers_only_the_move() {
    // Profiles on disk do not turn a single-user window into a dashboard.
    make_profile(QStringLiteral("Home"));
    // The empty profile name is what makes this a single-user window.
    ProfileDashboard& dashboard = make_dashboard(QString());

    QVERIFY(!dashboard.profile_mode());
    QVERIFY(group_->isVisible());
    QVERIFY(dashboard.add_account_button->isVisible());
    QCOMPARE(dashboard.add_account_button->text(), QStringLiteral("Add Another Account..."));
    QCOMPARE(dashboard.add_account_button->toolTip(),
             QStringLiteral("Create a new profile to run a second account."));
    QVERIFY(!dashboard.profile_status_table->isVisible());
    // The table exists in this mode too but stays hidden and empty, so tests may read it without a
    // null check.
    QCOMPARE(dashboard.profile_status_table->rowCount(), 0);
    QVERIFY(!dashboard.manage_profiles_button->isVisible());
    QVERIFY(dashboard.profile_status_timer.isNull());
    // Stronger than the check before it: no timer of any kind belongs to the dashboard, so nothing
    // refreshes a single-user window in the background.
    QVERIFY(dashboard.findChildren<QTimer*>().isEmpty());
}

void TestProfileDashboard::profile_window_lists_every_profile_with_its_status() {
    make_profile(QStringLiteral("Home"));
    make_profile(QStringLiteral("Work"));
    // A plain file in the profiles folder is no profile.
    write_file(QDir(profiles_dir()).filePath(QStringLiteral("notes.txt")), "x");
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));

    QVERIFY(dashboard.profile_mode());
    QVERIFY(group_->isVisible());
    // The two modes are exclusive: the move is offered in the single-user window and the manager
    // button in a profile window.
    QVERIFY(!dashboard.add_account_button->isVisible());
    QVERIFY(dashboard.manage_profiles_button->isVisible());
    QCOMPARE(dashboard.manage_profiles_button->text(), QStringLiteral("Manage All Profiles..."));
    QCOMPARE(dashboard.manage_profiles_button->toolTip(),
             QStringLiteral("Open the Profile Manager to rename or delete profiles."));

    QTableWidget* table = dashboard.profile_status_table;
    QVERIFY(table->isVisible());
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Profile Name"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Status"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Action"));
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Next active"));
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);

    // Two rows for two folders; notes.txt has not become a third.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Home"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Work"));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Stopped"));
    QCOMPARE(status_of(QStringLiteral("Work")), QStringLiteral("Current Session"));
    // Covers the two text columns. The action column holds a widget and is checked separately
    // below.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            QVERIFY(!(table->item(row, column)->flags() & Qt::ItemIsEditable));
            QVERIFY(!(table->item(row, column)->flags() & Qt::ItemIsSelectable));
        }
        QCOMPARE(table->item(row, 0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(table->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
    }

    QPushButton* launch = launch_button_of(QStringLiteral("Home"));
    QVERIFY(launch != nullptr);
    QCOMPARE(launch->text(), QStringLiteral("Launch"));
    QCOMPARE(launch->toolTip(),
             QStringLiteral("Launch a new bot instance for the 'Home' profile."));
    QCOMPARE(launch->parentWidget()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(launch->parentWidget()->layout()->alignment(), Qt::AlignCenter);
    // The window's own profile can be neither launched nor shown from its own row, so the cell has
    // no widget at all.
    QCOMPARE(table->cellWidget(row_of(QStringLiteral("Work")), 2), nullptr);

    QVERIFY(dashboard.profile_status_timer);
    QVERIFY(dashboard.profile_status_timer->isActive());
    QVERIFY(!dashboard.profile_status_timer->isSingleShot());
    // Milliseconds: the statuses refresh every five seconds. Tests that count probes or depend on
    // one exact refresh stop this timer first.
    QCOMPARE(dashboard.profile_status_timer->interval(), 5000);

    // The window's own profile is never probed, so its lock file (held by this very window in
    // the real program) is left alone even with nothing listening on its port.
    QVERIFY(QDir().mkpath(QFileInfo(lock_file(QStringLiteral("Work"))).path()));
    write_file(lock_file(QStringLiteral("Work")), "12345");
    // If this refresh did probe Work, the file written above would look stale, as no process holds
    // its lock, and it would be cleared.
    dashboard.update_profile_statuses();
    QVERIFY(QFileInfo::exists(lock_file(QStringLiteral("Work"))));
    QCOMPARE(status_of(QStringLiteral("Work")), QStringLiteral("Current Session"));
}

void TestProfileDashboard::profiles_are_listed_in_code_point_order() {
    // Created in mixed order, so the order in which the folders were made cannot pass for a sorted
    // one.
    for (const char* name : {"b", "Zeta", "a", "B", "_x", "-y"}) {
        make_profile(QString::fromLatin1(name));
    }
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("a"));
    QStringList shown;
    for (int row = 0; row < dashboard.profile_status_table->rowCount(); ++row) {
        shown << dashboard.profile_status_table->item(row, 0)->text();
    }
    // The first characters decide: "-" is 45, "B" 66, "Z" 90, "_" 95, "a" 97 and "b" 98. Sorting
    // without regard to case or by the user's language would give another order.
    QCOMPARE(shown, (QStringList{"-y", "B", "Zeta", "_x", "a", "b"}));
}

// Thirty accounts: in natural order, at most eight rows high (the rest scroll), and the filter
// narrows the rows by name.
void TestProfileDashboard::many_profiles_fit_and_filter() {
    for (int n = 1; n <= 30; ++n) {
        make_profile(QStringLiteral("tutor%1").arg(n));
    }
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("tutor1"));
    // Keeps the timer from rebuilding rows while the test types and reads.
    dashboard.profile_status_timer->stop();
    QTableWidget* table = dashboard.profile_status_table;
    QCOMPARE(table->rowCount(), 30);
    // Plain text order would put tutor10 here. Row 1 being tutor2 shows that the digits are
    // compared as a number.
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("tutor2"));
    QCOMPARE(table->item(29, 0)->text(), QStringLiteral("tutor30"));
    // Eight full rows need 8 row heights plus the header and a margin of 5, which is below this
    // limit. A table that grew for all thirty rows would be far above it.
    QVERIFY(table->height() < 9 * table->rowHeight(0) + table->horizontalHeader()->height() + 10);

    // Filtered rows are hidden, not removed, so rowCount() stays at 30 and the names have to be
    // gathered from the visible rows.
    const auto visible_names = [table] {
        QStringList names;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!table->isRowHidden(row)) {
                names << table->item(row, 0)->text();
            }
        }
        return names;
    };
    // Typed in capitals to show that case does not count. The text matches tutor2 and tutor20 to
    // tutor29, eleven names, but not tutor12, which does not contain it.
    QTest::keyClicks(dashboard.profile_filter_edit, QStringLiteral("TUTOR2"));
    QCOMPARE(visible_names(),
             (QStringList{"tutor2", "tutor20", "tutor21", "tutor22", "tutor23", "tutor24",
                          "tutor25", "tutor26", "tutor27", "tutor28", "tutor29"}));
    // A refresh keeps the filter; clearing it shows every row again.
    dashboard.update_profile_statuses();
    QCOMPARE(visible_names().size(), 11);
    dashboard.profile_filter_edit->clear();
    QCOMPARE(visible_names().size(), 30);
}

// Follows one profile from running to crashed, using a real second process for its lock and port.
void TestProfileDashboard::a_profile_served_by_another_process_is_running_until_it_crashes() {
    // The stopped ones on either side: each row shows its own probe's answer.
    for (const char* name : {"Alpha", "Home", "Work", "Zulu"}) {
        make_profile(QString::fromLatin1(name));
    }
    QProcess other;
    other.start(QStringLiteral(DASHBOARD_INSTANCE),
                {QStringLiteral("--profile"), QStringLiteral("Home")});
    QVERIFY(other.waitForStarted());
    // waitForStarted says only that the process exists. Its lock file comes a little later, and
    // the first refresh must not run before that.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock_file(QStringLiteral("Home"))), 10000);

    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    QVERIFY(wait_for_probes(dashboard));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Running"));
    QCOMPARE(launch_button_of(QStringLiteral("Home")), nullptr);
    QCOMPARE(status_of(QStringLiteral("Alpha")), QStringLiteral("Stopped"));
    QCOMPARE(status_of(QStringLiteral("Zulu")), QStringLiteral("Stopped"));

    // A crash: the port closes with the process, the lock file stays behind.
    other.kill();
    // Waits until the process is really gone, so its port is closed and its lock free before the
    // refresh below. A killed process has no chance to remove its own lock file.
    QVERIFY(other.waitForFinished());
    QVERIFY(QFileInfo::exists(lock_file(QStringLiteral("Home"))));

    // With the timer stopped, this is the refresh that has to find out about the crash.
    dashboard.update_profile_statuses();
    QVERIFY(wait_for_probes(dashboard));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Stopped"));
    QVERIFY(launch_button_of(QStringLiteral("Home")) != nullptr);
    // The probe that found nobody serving the profile has also removed the lock file that was left
    // behind.
    QVERIFY(!QFileInfo::exists(lock_file(QStringLiteral("Home"))));
}

// "Show window" on a running profile reaches the real process serving it, through the port and
// the token its lock folder holds; a request on that port without the token is ignored there.
void TestProfileDashboard::show_window_reaches_the_process_serving_the_profile() {
    for (const char* name : {"Home", "Work"}) {
        make_profile(QString::fromLatin1(name));
    }
    QProcess other;
    other.start(QStringLiteral(DASHBOARD_INSTANCE),
                {QStringLiteral("--profile"), QStringLiteral("Home")});
    QVERIFY(other.waitForStarted());
    // Both waits are needed: the process takes its lock and opens its port during start-up, and
    // the requests below need the port to be answering.
    QTRY_VERIFY_WITH_TIMEOUT(utils::lock_names_live_process(QStringLiteral("Home")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        platform::loopback_port_answers(utils::get_profile_port(QStringLiteral("Home")), 200),
        10000);
    const QString token_file = QDir(data_dir_).filePath(QStringLiteral("locks/Home.token"));
    // Nobody but its user may read it.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Keeps just the group and other bits of the permissions; zero means that none of the six is
    // set.
    QCOMPARE(int(QFileInfo(token_file).permissions() & others), 0);

    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    QVERIFY(wait_for_probes(dashboard));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Running"));
    QPushButton* show = action_button_of(QStringLiteral("Home"));
    QVERIFY(show != nullptr);
    QCOMPARE(show->text(), QStringLiteral("Show window"));
    QCOMPARE(show->accessibleName(), QStringLiteral("Show window Home"));
    // The window's own row offers no way to show itself.
    QCOMPARE(action_button_of(QStringLiteral("Work")), nullptr);

    // Wrong or missing tokens first: each is turned away by the serving process, which shows
    // nothing for them.
    const std::uint16_t port = utils::get_profile_port(QStringLiteral("Home"));
    const QByteArray token = read_file(token_file);
    QByteArray wrong = token;
    // Changes the first character to one that surely differs, whatever it was: "a" becomes "b" and
    // anything else becomes "a". The length stays right, so only the content is wrong.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    QByteArray output;
    // Reading drains the process's output, so the pieces are collected in output, and each call
    // returns everything printed so far.
    const auto read_other = [&] {
        output += other.readAllStandardOutput();
        return output;
    };
    // Five requests: a wrong token of the right length, no token, the first ten characters of the
    // real one, the real one with a character added, and a different command.
    const QList<QByteArray> bad_requests{"show-window " + wrong + "\n", "show-window \n",
                                         "show-window " + token.left(10) + "\n",
                                         "show-window " + token + "0\n", "raise\n"};
    for (const QByteArray& request : bad_requests) {
        // A true result says that the bytes were sent, not that the request was accepted.
        QVERIFY(platform::loopback_send(port, request.toStdString(), 2000));
    }
    // Each retry reads more output, until one refusal per request has been printed. After that,
    // the check that no window was shown covers all five requests rather than just those handled
    // so far.
    QTRY_COMPARE_WITH_TIMEOUT(read_other().count("Ignored a request on the port of profile 'Home'"),
                              bad_requests.size(), 10000);
    QVERIFY2(!output.contains("show window:"), output.constData());

    show->click();
    QTRY_VERIFY_WITH_TIMEOUT(read_other().contains("show window: Home\n"), 10000);
    // Counted over the whole output, so exactly one window was shown for five refused requests and
    // one click.
    QCOMPARE(output.count("show window:"), 1);
    QVERIFY(
        log_.contains(QStringLiteral("Asked the instance of profile 'Home' to show its window.")));
    QVERIFY(boxes_.empty());
    // The helper would otherwise stay alive for its full two minutes.
    other.kill();
    QVERIFY(other.waitForFinished());
}

// Nothing answers (the process ended after the last refresh): the tutor is told in a box, and
// the list is refreshed.
void TestProfileDashboard::show_window_that_reaches_nobody_is_reported() {
    for (const char* name : {"Home", "Work"}) {
        make_profile(QString::fromLatin1(name));
    }
    // The held lock makes Home look like a live instance; together with the probe's answer below,
    // that gives its row the "Show window" button.
    write_live_lock(QStringLiteral("Home"));
    QStringList asked;
    env_.show_window = [&asked](const QString& name) {
        asked << name;
        // False stands for a request that reached nobody.
        return false;
    };
    // Atomic because probes run on pool threads, and shared because the lambda stays in env_ after
    // this function has returned.
    auto probes = std::make_shared<std::atomic<int>>(0);
    env_.probe = [probes](const QString&) {
        ++*probes;
        return true;
    };
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    QVERIFY(wait_for_probes(dashboard));
    QPushButton* show = action_button_of(QStringLiteral("Home"));
    QVERIFY(show != nullptr);
    QCOMPARE(show->text(), QStringLiteral("Show window"));
    // One probe for two profiles, since the window's own profile is not probed.
    QCOMPARE(probes->load(), 1);

    show->click();
    QCOMPARE(asked, QStringList{QStringLiteral("Home")});
    QCOMPARE(boxes_.size(), std::size_t(1));
    QCOMPARE(boxes_[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes_[0].title, QStringLiteral("Show Window"));
    QVERIFY(boxes_[0].text.contains(QStringLiteral("profile 'Home' could not be reached")));
    QVERIFY(log_.contains(
        QStringLiteral("Could not reach the instance of profile 'Home' to show its window.")));
    QVERIFY(wait_for_probes(dashboard));
    // The second probe of Home proves that the failed request led to a refresh, as the status
    // timer is stopped.
    QCOMPARE(probes->load(), 2);
}

void TestProfileDashboard::a_refresh_never_waits_for_a_hung_probe() {
    // Hung: a stale lock file naming a live process, its port never answering. Quiet: the same
    // port, no lock file. Home: served by a real second process.
    for (const char* name : {"Home", "Hung", "Quiet", "Work"}) {
        make_profile(QString::fromLatin1(name));
    }
    // Takes the port that belongs to the profile, so that a probe connecting to it gets no answer
    // and has to run into its time limit.
    test_common::HungPort hung(utils::get_profile_port(QStringLiteral("Hung")));
    test_common::HungPort quiet(utils::get_profile_port(QStringLiteral("Quiet")));
    // If another program already had one of the ports, the rest of the test would measure
    // something else, so it stops here.
    QVERIFY(hung.held() && quiet.held());
    write_stale_lock(QStringLiteral("Hung"));
    QProcess other;
    other.start(QStringLiteral(DASHBOARD_INSTANCE),
                {QStringLiteral("--profile"), QStringLiteral("Home")});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(utils::lock_names_live_process(QStringLiteral("Home")), 10000);

    // The set-up's refresh came back with every probe still out (their answers can only arrive
    // through the event loop), the rows showing what the locks tell.
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    // Created after the first refresh without missing a signal: answers come in through the event
    // loop, which has not run since then.
    QSignalSpy answered(&dashboard, &ProfileDashboard::probes_answered);
    // Hung, Quiet and Home are being probed; Work is the window's own profile.
    QCOMPARE(dashboard.probes_in_flight(), 3);
    // The lock file names a live process, but nobody holds the lock, so the row says "Stopped"
    // even before the probe answers.
    QCOMPARE(status_of(QStringLiteral("Hung")), QStringLiteral("Stopped"));
    QCOMPARE(status_of(QStringLiteral("Quiet")), QStringLiteral("Stopped"));
    QVERIFY(launch_button_of(QStringLiteral("Quiet")) != nullptr);
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Running"));
    QCOMPARE(launch_button_of(QStringLiteral("Home")), nullptr);
    QCOMPARE(status_of(QStringLiteral("Work")), QStringLiteral("Current Session"));

    // Each row ends with its own probe's answer; the hung one's lock file is cleared.
    QVERIFY(answered.wait(15000));
    // wait() returns at the first signal. One signal and nothing in flight together show that it
    // comes after the last probe of the round, not after each one.
    QCOMPARE(answered.count(), 1);
    QCOMPARE(dashboard.probes_in_flight(), 0);
    QCOMPARE(status_of(QStringLiteral("Hung")), QStringLiteral("Stopped"));
    QVERIFY(launch_button_of(QStringLiteral("Hung")) != nullptr);
    QVERIFY(!QFileInfo::exists(lock_file(QStringLiteral("Hung"))));
    QCOMPARE(status_of(QStringLiteral("Quiet")), QStringLiteral("Stopped"));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Running"));
    QCOMPARE(launch_button_of(QStringLiteral("Home")), nullptr);
    // The process that holds this lock answered, so the probe left its file alone.
    QVERIFY(QFileInfo::exists(lock_file(QStringLiteral("Home"))));
    other.kill();
    QVERIFY(other.waitForFinished());
}

void TestProfileDashboard::the_window_runs_while_probes_are_out() {
    // Alpha: no lock file at first, then its instance takes the lock; its probe answers
    // "Running".
    // Beta: a live process named in its lock file, but its probe answers "Stopped".
    for (const char* name : {"Alpha", "Beta", "Gone", "Work"}) {
        make_profile(QString::fromLatin1(name));
    }
    // Holds Beta's lock for the whole test, so the lock and the probe disagree about this profile.
    write_live_lock(QStringLiteral("Beta"));
    // Gone is set to true so that a late answer would be noticeable if it were put into a row.
    held_probes_ = std::make_shared<HeldProbes>(
        QHash<QString, bool>{{"Alpha", true}, {"Beta", false}, {"Gone", true}});
    env_.probe = [probes = held_probes_](const QString& name) { return probes->probe(name); };
    // A launch that fails schedules no refresh of its own, which would probe once more.
    env_.start_detached = [this](const QString& program,
                                 const QStringList& arguments) -> platform::Pid {
        starts_.push_back({program, arguments});
        // The dashboard has to catch this and show its error box; the message becomes part of the
        // box's text.
        throw std::runtime_error("Permission denied");
    };
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    QSignalSpy answered(&dashboard, &ProfileDashboard::probes_answered);
    // With no probe answered yet, both statuses come from the locks alone: Alpha has no lock file,
    // and Beta's lock is held.
    QCOMPARE(status_of(QStringLiteral("Alpha")), QStringLiteral("Stopped"));
    QCOMPARE(status_of(QStringLiteral("Beta")), QStringLiteral("Running"));

    // With every probe held, the event loop runs: a zero timer fires, and a row's Launch
    // button works.
    bool ticked = false;
    QTimer::singleShot(0, this, [&ticked] { ticked = true; });
    QVERIFY(test_common::wait_for([&ticked] { return ticked; }, 15000));
    // The loop has run and all three probes are still out, so the timer did not fire merely
    // because they had finished.
    QCOMPARE(dashboard.probes_in_flight(), 3);
    QTest::mouseClick(launch_button_of(QStringLiteral("Alpha")), Qt::LeftButton);
    QCOMPARE(starts_.size(), size_t(1));
    QCOMPARE(starts_[0].arguments, (QStringList{"--profile", "Alpha"}));
    QCOMPARE(boxes_.size(), size_t(1));
    QCOMPARE(boxes_[0].title, QStringLiteral("Launch Error"));
    // From here on Alpha's lock is held, as if its instance had started while the first probe was
    // still waiting.
    write_live_lock(QStringLiteral("Alpha"));

    // Refreshes while they are out start no second probe of a profile meanwhile; a profile
    // removed meanwhile loses its row, and its late answer goes nowhere.
    QVERIFY(QDir(profile_path(QStringLiteral("Gone"))).removeRecursively());
    dashboard.update_profile_statuses();
    QCoreApplication::processEvents();
    dashboard.update_profile_statuses();
    // Alpha, Beta and Work remain. The row for Gone went at once, although its probe is still one
    // of the three counted in the next line.
    QCOMPARE(dashboard.profile_status_table->rowCount(), 3);
    QCOMPARE(dashboard.probes_in_flight(), 3);
    const QHash<QString, int> once{{"Alpha", 1}, {"Beta", 1}, {"Gone", 1}};
    // Retried because the pool threads raise their counts in their own time. The comparison covers
    // the whole table, so a second probe of a profile would make it fail.
    QTRY_COMPARE(held_probes_->calls(), once);
    QCOMPARE(answered.count(), 0);

    // Released, each listed profile is probed once more for the refreshes it missed.
    held_probes_->release();
    QVERIFY(answered.wait(15000));
    QCOMPARE(dashboard.probes_in_flight(), 0);
    // Two refreshes were missed but just one more probe follows for Alpha and Beta: missed
    // refreshes are merged into one. Gone is no longer listed and stays at 1.
    QCOMPARE(held_probes_->calls(), (QHash<QString, int>{{"Alpha", 2}, {"Beta", 2}, {"Gone", 1}}));
    QCOMPARE(status_of(QStringLiteral("Alpha")), QStringLiteral("Running"));
    QCOMPARE(launch_button_of(QStringLiteral("Alpha")), nullptr);
    // Beta's lock is still held, yet the row says "Stopped": a probe's answer overrides what the
    // lock suggests.
    QCOMPARE(status_of(QStringLiteral("Beta")), QStringLiteral("Stopped"));
    QVERIFY(launch_button_of(QStringLiteral("Beta")) != nullptr);
    QCOMPARE(status_of(QStringLiteral("Gone")), QStringLiteral("<no row>"));
    QCOMPARE(status_of(QStringLiteral("Work")), QStringLiteral("Current Session"));

    // Once answered, the next refresh probes each profile again, once.
    dashboard.update_profile_statuses();
    QVERIFY(wait_for_probes(dashboard));
    // One more for each listed profile, from 2 to 3, so the repeat after a missed refresh does not
    // keep going by itself.
    QCOMPARE(held_probes_->calls(), (QHash<QString, int>{{"Alpha", 3}, {"Beta", 3}, {"Gone", 1}}));
}

void TestProfileDashboard::closing_while_probes_hang() {
    for (const char* name : {"Hung", "Work"}) {
        make_profile(QString::fromLatin1(name));
    }
    test_common::HungPort hung(utils::get_profile_port(QStringLiteral("Hung")));
    QVERIFY(hung.held());
    // Gives the probe something to clear, which later serves as proof that it ran to its end.
    write_stale_lock(QStringLiteral("Hung"));
    make_dashboard(QStringLiteral("Work"));
    // Makes sure that the probe is still out when the window is destroyed; otherwise the test
    // would show nothing.
    QCOMPARE(dashboard_->probes_in_flight(), 1);

    // The window goes with the probe still out: the dashboard waits for it (the probe has done
    // its work, clearing the stale lock file, when the window is gone) and drops its answer.
    dashboard_ = nullptr;
    group_ = nullptr;
    window_.reset();
    // Checked without any waiting: the destructor returns after the probe has finished, so the
    // file must already be gone.
    QVERIFY(!QFileInfo::exists(lock_file(QStringLiteral("Hung"))));
    // Delivers whatever is still queued. An answer addressed to the destroyed dashboard would show
    // up here as a crash.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// ---- launch ----

void TestProfileDashboard::launch_starts_the_program_for_the_profile_and_refreshes_later() {
    make_profile(QStringLiteral("Home"));
    make_profile(QStringLiteral("Work"));
    // A real detached process that takes Home's lock as a launched instance would.
    env_.program = QStringLiteral(DASHBOARD_INSTANCE);
    // Records the command like the default callback, then really starts it and keeps the process
    // number so that cleanup can end it.
    env_.start_detached = [this](const QString& program, const QStringList& arguments) {
        starts_.push_back({program, arguments});
        std::vector<std::string> args;
        for (const QString& argument : arguments) {
            args.push_back(argument.toStdString());
        }
        const platform::Pid pid = platform::start_detached(program.toStdString(), args);
        started_pids_ << pid;
        return pid;
    };
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    // Only the refresh the launch schedules may turn the row.
    dashboard.profile_status_timer->stop();

    QPushButton* launch = launch_button_of(QStringLiteral("Home"));
    QVERIFY(launch != nullptr);
    launch->click();

    QCOMPARE(starts_.size(), size_t(1));
    QCOMPARE(starts_[0].program, QStringLiteral(DASHBOARD_INSTANCE));
    QCOMPARE(starts_[0].arguments, (QStringList{"--profile", "Home"}));
    // Both lines come before the start. The command is written as a list in brackets with each
    // part in single quotes.
    QCOMPARE(log_, (QStringList{
                       "Attempting to launch new instance for profile: Home",
                       QStringLiteral("Executing command: ['%1', '--profile', 'Home']")
                           .arg(QStringLiteral(DASHBOARD_INSTANCE)),
                   }));
    QVERIFY(boxes_.empty());
    // Not refreshed at once: the new instance needs a moment to take its lock.
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Stopped"));

    // The row turns through the refresh that the launch scheduled, as the regular timer is stopped
    // and the test asks for none.
    QTRY_COMPARE_WITH_TIMEOUT(status_of(QStringLiteral("Home")), QStringLiteral("Running"), 15000);
    QCOMPARE(launch_button_of(QStringLiteral("Home")), nullptr);
    QCOMPARE(status_of(QStringLiteral("Work")), QStringLiteral("Current Session"));
    // value(0) gives a default number when nothing was recorded, where an index would run past the
    // end of the list.
    QVERIFY(platform::is_process_alive(started_pids_.value(0)));
}

void TestProfileDashboard::launch_failure_is_reported() {
    make_profile(QStringLiteral("Home"));
    make_profile(QStringLiteral("Work"));
    // The real detached start, of a program that does not exist.
    env_.start_detached = nullptr;
    env_.program = NO_SUCH_PROGRAM;
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();

    // Called directly, without the button, because this test is about the error report and not
    // about the click.
    dashboard.on_launch_profile_clicked(QStringLiteral("Home"));

    // The attempt, the command and the error. The command line is not compared here.
    QCOMPARE(log_.size(), 3);
    QCOMPARE(log_[0], QStringLiteral("Attempting to launch new instance for profile: Home"));
    const QString prefix = QStringLiteral("Error launching new profile instance: ");
    QVERIFY2(log_[2].startsWith(prefix), qPrintable(log_[2]));
    // The system words the reason, so the test takes it from the log and requires the box to show
    // the same words.
    const QString error = log_[2].mid(prefix.size());
    QVERIFY(!error.isEmpty());
    QCOMPARE(boxes_.size(), size_t(1));
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[0].title, QStringLiteral("Launch Error"));
    QCOMPARE(boxes_[0].text,
             QStringLiteral("Could not launch a new instance for 'Home':\n%1").arg(error));
    QCOMPARE(status_of(QStringLiteral("Home")), QStringLiteral("Stopped"));
    // A failed launch of another profile must leave this window running.
    QVERIFY(calls_.isEmpty());
}

void TestProfileDashboard::a_refresh_while_the_launch_error_box_is_open() {
    make_profile(QStringLiteral("Home"));
    make_profile(QStringLiteral("Work"));
    env_.start_detached = [](const QString&, const QStringList&) -> platform::Pid {
        throw std::runtime_error("No such file or directory");
    };
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    dashboard.profile_status_timer->stop();
    // The status timer fires while the box's own event loop runs: the refresh replaces the cell
    // of the very button that was clicked, and the loop carries out its deferred deletion.
    during_box_ = [&dashboard] {
        // Rebuilds Home's row while the click on its old button is still being handled further up
        // the call stack.
        dashboard.update_profile_statuses();
        // Asks for the deferred deletions by name so that the old button is destroyed right now,
        // and not after the click has been dealt with.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // A QPointer turns null when its object is destroyed, so the test can see that the button went
    // away without touching freed memory.
    QPointer<QPushButton> launch = launch_button_of(QStringLiteral("Home"));
    QVERIFY(launch);
    QTest::mouseClick(launch, Qt::LeftButton);

    // Retried because the box need not be open by the time the click returns.
    QTRY_COMPARE(boxes_.size(), size_t(1));
    QCOMPARE(boxes_[0].title, QStringLiteral("Launch Error"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Could not launch a new instance for 'Home':\n"
                                            "No such file or directory"));
    // Proves that the hook did its work; without it the test could pass with the old button still
    // alive.
    QVERIFY(launch.isNull());
    QPushButton* fresh = launch_button_of(QStringLiteral("Home"));
    QVERIFY(fresh != nullptr);
    // Takes the hook out, as it refers to this function's dashboard and the second box needs no
    // refresh.
    during_box_ = nullptr;
    QTest::mouseClick(fresh, Qt::LeftButton);
    // The new button is connected as the old one was, and its click leads to a second box.
    QTRY_COMPARE(boxes_.size(), size_t(2));
}

// ---- restart into the profile dialog ----

void TestProfileDashboard::manage_all_profiles_restarts_only_when_confirmed_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps the window") << false;
    QTest::newRow("Yes restarts") << true;
}

void TestProfileDashboard::manage_all_profiles_restarts_only_when_confirmed() {
    QFETCH(bool, yes);
    make_profile(QStringLiteral("Work"));
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    // One answer is queued for the one question expected. Any further question would find the
    // queue empty and get No.
    answers_ = {yes};

    dashboard.manage_profiles_button->click();

    QCOMPARE(boxes_.size(), size_t(1));
    QCOMPARE(boxes_[0].icon, QMessageBox::Question);
    QCOMPARE(boxes_[0].title, QStringLiteral("Restart Required"));
    QCOMPARE(boxes_[0].text,
             QStringLiteral("To manage profiles (create, rename, or delete), the bot needs to "
                            "restart.\n\nDo you want to restart now?"));
    // Return pressed by habit must not restart the bot, so No is the default here.
    QCOMPARE(boxes_[0].default_button, QMessageBox::No);
    if (!yes) {
        // After a No nothing at all has happened: no start, no close, no log line, and the timer
        // goes on.
        QVERIFY(starts_.empty());
        QVERIFY(calls_.isEmpty());
        QVERIFY(log_.isEmpty());
        QVERIFY(window_->isVisible());
        QVERIFY(dashboard.profile_status_timer->isActive());
        return;
    }
    QCOMPARE(starts_.size(), size_t(1));
    QCOMPARE(starts_[0].program, QStringLiteral("/opt/quillory/quillory-bidding-bot"));
    // No --profile argument, because the new instance is meant to open the profile manager and not
    // one profile.
    QVERIFY(starts_[0].arguments.isEmpty());
    QCOMPARE(log_, QStringList{"Restarting to open Profile Manager..."});
    // The window closes before the application quits.
    QCOMPARE(calls_, (QStringList{"close", "quit"}));
}

void TestProfileDashboard::restart_failure_keeps_the_window() {
    make_profile(QStringLiteral("Work"));
    env_.start_detached = nullptr;
    env_.program = NO_SUCH_PROGRAM;
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("Work"));
    answers_ = {true};

    dashboard.open_profile_manager();

    // The failure is the single line: the message about restarting is absent, so it is logged only
    // once the start has worked.
    QCOMPARE(log_.size(), 1);
    const QString prefix = QStringLiteral("Failed to restart for profile manager: ");
    QVERIFY2(log_[0].startsWith(prefix), qPrintable(log_[0]));
    const QString error = log_[0].mid(prefix.size());
    QVERIFY(!error.isEmpty());
    // The first box is the question, the second the error.
    QCOMPARE(boxes_.size(), size_t(2));
    QCOMPARE(boxes_[1].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[1].title, QStringLiteral("Restart Failed"));
    QCOMPARE(boxes_[1].text, QStringLiteral("Could not restart the bot: %1").arg(error));
    // The new instance is started before this one closes. Since that start failed, neither close
    // nor quit was asked for, and the user keeps a working window.
    QVERIFY(calls_.isEmpty());
    QVERIFY(window_->isVisible());
}

// ---- the move from single-user mode ----

void TestProfileDashboard::add_another_account_migrates_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("existing");  // the profile exists with a settings file of its own

    // The dot and the space go, the letters and digits stay: "john.doe 99" becomes "johndoe99".
    QTest::newRow("dots and spaces dropped") << "john.doe 99"
                                             << "johndoe99" << false;
    QTest::newRow("empty user name") << ""
                                     << "Default" << false;
    // All characters are dropped, which leaves nothing, so the result is the same as for an empty
    // user name.
    QTest::newRow("only punctuation") << " .@ #! "
                                      << "Default" << false;
    // Letters outside ASCII count as letters, and the underscore and hyphen are kept as well. The
    // spaces and the tab at both ends go.
    QTest::newRow("letters of any script kept") << "  Zoë_Łódź-2 \t"
                                                << "Zoë_Łódź-2" << false;
    // The move goes into the folder that is already there; it does not pick a new name.
    QTest::newRow("existing profile used") << "work"
                                           << "work" << true;
}

void TestProfileDashboard::add_another_account_migrates() {
    QFETCH(QString, username);
    QFETCH(QString, profile);
    QFETCH(bool, existing);
    const QDir data(data_dir_);
    // Different contents in the three files, so a mix-up between them would be seen in the target.
    write_file(data.filePath(QStringLiteral("settings.json")), "{\"username\": \"me\"}");
    write_file(data.filePath(QStringLiteral("messaged_clients.json")), "[1]");
    write_file(data.filePath(QStringLiteral("processed_questions.json")), "{\"7\": {}}");
    // The browser's files stay where they are.
    QVERIFY(data.mkpath(QStringLiteral("playwright_profile")));
    write_file(data.filePath(QStringLiteral("chrome_debug.log")), "log");
    QCOMPARE(store_->write(QStringLiteral("QuilloryBot"), ENTRY, QStringLiteral("s3cret")),
             QString());
    if (existing) {
        make_profile(profile);
        // An old settings file in the target, which the moved one has to replace.
        write_file(QDir(profile_path(profile)).filePath(QStringLiteral("settings.json")), "old");
    }
    username_ = username;
    // The window's close handling asks whether the data has moved before it saves anything.
    env_.close_window = [this] {
        // Notes the state at the moment of the call, so the test sees whether migrated() was
        // already true when the window was asked to close.
        calls_ << (dashboard_->migrated() ? QStringLiteral("close, moved")
                                          : QStringLiteral("close"));
    };
    ProfileDashboard& dashboard = make_dashboard(QString());
    answers_ = {true};
    // Has to exist before the click, because the line that announces the move goes to the console
    // and not to the log callback.
    utils::testing::ConsoleCapture console;

    dashboard.add_account_button->click();

    QCOMPARE(boxes_.size(), size_t(2));
    QCOMPARE(boxes_[0].icon, QMessageBox::Question);
    QCOMPARE(boxes_[0].title, QStringLiteral("Enable Multi-Account Mode?"));
    QCOMPARE(boxes_[0].text,
             QStringLiteral("To add another account, your current settings will be moved to a new "
                            "profile. This is a one-time process.\n\nWould you like to continue?"));
    // Yes is the default here, unlike in the question about a restart.
    QCOMPARE(boxes_[0].default_button, QMessageBox::Yes);
    QCOMPARE(boxes_[1].icon, QMessageBox::Information);
    QCOMPARE(boxes_[1].title, QStringLiteral("Migration Complete"));
    QCOMPARE(boxes_[1].text,
             QStringLiteral("Your settings have been moved to the '%1' profile.\n\nThe application "
                            "will now close. Please restart it to open the Profile Manager and add "
                            "your new account.")
                 .arg(profile));
    // One call, made after the data had moved, and no "quit": closing the window is all that the
    // move asks for.
    QCOMPARE(calls_, QStringList{"close, moved"});

    QVERIFY(console.contains(
        QStringLiteral("MIGRATION: Migrating single-user data to '%1' profile...").arg(profile)));
    // The files move in this fixed order, and the closing line comes after the last of them.
    QCOMPARE(log_, (QStringList{"MIGRATION: Moved settings.json.",
                                "MIGRATION: Moved messaged_clients.json.",
                                "MIGRATION: Moved processed_questions.json.",
                                "MIGRATION: Data migration complete."}));

    const QDir target(profile_path(profile));
    // Exactly one profile folder, so a name that had to be cleaned up did not leave a second
    // folder behind.
    QCOMPARE(QDir(profiles_dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{profile});
    // For the existing profile this also shows that "old" was replaced.
    QCOMPARE(read_file(target.filePath(QStringLiteral("settings.json"))),
             QByteArray("{\"username\": \"me\"}"));
    QCOMPARE(read_file(target.filePath(QStringLiteral("messaged_clients.json"))),
             QByteArray("[1]"));
    QCOMPARE(read_file(target.filePath(QStringLiteral("processed_questions.json"))),
             QByteArray("{\"7\": {}}"));
    // Moved, not copied: nothing may remain where a single-user start would find it.
    for (const char* name :
         {"settings.json", "messaged_clients.json", "processed_questions.json"}) {
        QVERIFY2(!data.exists(QString::fromLatin1(name)), name);
    }
    QVERIFY(data.exists(QStringLiteral("playwright_profile")));
    QVERIFY(data.exists(QStringLiteral("chrome_debug.log")));
    QVERIFY(!target.exists(QStringLiteral("playwright_profile")));

    // For the user name "john.doe 99" the service is "QuilloryBot_johndoe99".
    QCOMPARE(store_->stored(QStringLiteral("QuilloryBot_") + profile, ENTRY),
             std::optional<QString>(QStringLiteral("s3cret")));
    // The old entry is gone, so the password is kept in one place.
    QCOMPARE(store_->stored(QStringLiteral("QuilloryBot"), ENTRY), std::nullopt);
    // The password never reaches the log.
    QVERIFY(!log_.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    QVERIFY(!console.lines().join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
}

void TestProfileDashboard::add_another_account_declined_changes_nothing() {
    const QDir data(data_dir_);
    write_file(data.filePath(QStringLiteral("settings.json")), "{}");
    QCOMPARE(store_->write(QStringLiteral("QuilloryBot"), ENTRY, QStringLiteral("pw")), QString());
    username_ = QStringLiteral("john");
    ProfileDashboard& dashboard = make_dashboard(QString());
    answers_ = {false};

    dashboard.add_another_account();

    // The question and nothing after it: no notice that anything was moved.
    QCOMPARE(boxes_.size(), size_t(1));
    QVERIFY(log_.isEmpty());
    QVERIFY(calls_.isEmpty());
    // Not even the empty profiles folder was made, so the next start still finds single-user data
    // alone.
    QVERIFY(!QFileInfo::exists(profiles_dir()));
    QVERIFY(data.exists(QStringLiteral("settings.json")));
    QCOMPARE(store_->stored(QStringLiteral("QuilloryBot"), ENTRY),
             std::optional<QString>(QStringLiteral("pw")));
    QVERIFY(dashboard.add_account_button->isVisible());
    QVERIFY(!dashboard.migrated());
}

void TestProfileDashboard::a_move_without_files_still_creates_the_profile() {
    ProfileDashboard& dashboard = make_dashboard(QString());

    // Goes straight to the move, without the question and without closing the window.
    QVERIFY(dashboard.perform_migration(QStringLiteral("Default")));

    QVERIFY(QFileInfo(profile_path(QStringLiteral("Default"))).isDir());
    QVERIFY(QDir(profile_path(QStringLiteral("Default"))).isEmpty());
    // Missing files and a missing password are no errors, and no "Moved" line is written for them.
    QCOMPARE(log_, QStringList{"MIGRATION: Data migration complete."});
    QVERIFY(store_->empty());
}

void TestProfileDashboard::a_failed_move_is_reported_data() {
    QTest::addColumn<QString>("fault");
    // The files moved before the move stopped; they stay moved.
    QTest::addColumn<QStringList>("moved");
    // What the error line must name.
    QTest::addColumn<QString>("error_part");

    // Fails at the first step, before any file is touched.
    QTest::newRow("profiles folder cannot be made")
        << "profiles is a file" << QStringList{} << "Could not create the profile folder";
    QTest::newRow("settings file cannot be moved")
        << "target is a folder" << QStringList{} << "Could not move settings.json";
    // The password is dealt with after the files, so both files have already moved when the store
    // fails.
    QTest::newRow("saved password cannot be read")
        << "store read" << QStringList{"settings.json", "messaged_clients.json"}
        << "Could not read the saved password: Cannot autolaunch D-Bus";
    QTest::newRow("saved password cannot be stored")
        << "store write" << QStringList{"settings.json", "messaged_clients.json"}
        << "Could not store the saved password under 'QuilloryBot_Default': Cannot autolaunch "
           "D-Bus";
}

void TestProfileDashboard::a_failed_move_is_reported() {
    QFETCH(QString, fault);
    QFETCH(QStringList, moved);
    QFETCH(QString, error_part);
    const QDir data(data_dir_);
    write_file(data.filePath(QStringLiteral("settings.json")), "{}");
    write_file(data.filePath(QStringLiteral("messaged_clients.json")), "[]");
    // Stored before a fault is switched on; otherwise the write error would hit this set-up step
    // instead of the move.
    QCOMPARE(store_->write(QStringLiteral("QuilloryBot"), ENTRY, QStringLiteral("pw")), QString());
    if (fault == QLatin1String("profiles is a file")) {
        // A plain file takes the place of the profiles folder, so no folder can be made inside it.
        write_file(profiles_dir(), "not a folder");
    } else if (fault == QLatin1String("target is a folder")) {
        // A non-empty folder where the settings file should arrive: no rename can replace it.
        QVERIFY(QDir().mkpath(QDir(profile_path("Default")).filePath("settings.json/keep")));
    } else if (fault == QLatin1String("store read")) {
        // init makes a new store for each row, so the error does not carry over to the next one.
        store_->set_read_error(QStringLiteral("Cannot autolaunch D-Bus"));
    } else {
        store_->set_write_error(QStringLiteral("Cannot autolaunch D-Bus"));
    }
    ProfileDashboard& dashboard = make_dashboard(QString());
    answers_ = {true};

    dashboard.add_account_button->click();

    // The question was answered with Yes; the second box reports the failure.
    QCOMPARE(boxes_.size(), size_t(2));
    QCOMPARE(boxes_[1].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[1].title, QStringLiteral("Migration Failed"));
    QCOMPARE(boxes_[1].text,
             QStringLiteral("Could not migrate data. Please check the logs for more information."));
    QVERIFY(calls_.isEmpty());
    QVERIFY(dashboard.add_account_button->isVisible());
    QVERIFY(!dashboard.profile_status_table->isVisible());
    // Stays false even when files have moved, so the window's close handling does not take the
    // move for complete.
    QVERIFY(!dashboard.migrated());

    // One line for each file moved, then one entry for the error. The error's trace is part of
    // that same entry, so it does not add to the count.
    QCOMPARE(log_.size(), moved.size() + 1);
    for (int i = 0; i < moved.size(); ++i) {
        QCOMPARE(log_[i], QStringLiteral("MIGRATION: Moved %1.").arg(moved[i]));
    }
    const QString error_line = log_.last();
    QVERIFY2(error_line.startsWith(QStringLiteral("MIGRATION_ERROR: ")), qPrintable(error_line));
    QVERIFY2(error_line.contains(error_part), qPrintable(error_line));
    // The error's own line, then the trace.
    QVERIFY2(error_line.indexOf(QLatin1Char('\n')) > error_line.indexOf(error_part),
             qPrintable(error_line));
    QVERIFY(!log_.contains(QStringLiteral("MIGRATION: Data migration complete.")));

    for (const char* name : {"settings.json", "messaged_clients.json"}) {
        const QString file = QString::fromLatin1(name);
        const bool was_moved = moved.contains(file);
        // Each file is in exactly one place: gone from the data directory if it moved, still there
        // if it did not.
        QVERIFY2(data.exists(file) != was_moved, name);
        // isFile() matters for the row where the target is a folder: something named settings.json
        // exists there, but it is not the moved file.
        QCOMPARE(QFileInfo(QDir(profile_path("Default")).filePath(file)).isFile(), was_moved);
    }
    // The saved password stays under the single-user name, and nowhere else.
    QCOMPARE(store_->stored(QStringLiteral("QuilloryBot"), ENTRY),
             std::optional<QString>(QStringLiteral("pw")));
    // A failed move must not leave a second copy of the password under the profile's name.
    QCOMPARE(store_->stored(QStringLiteral("QuilloryBot_Default"), ENTRY), std::nullopt);
}

void TestProfileDashboard::table_height_shows_every_row() {
    for (const char* name : {"A", "B", "C"}) {
        make_profile(QString::fromLatin1(name));
    }
    ProfileDashboard& dashboard = make_dashboard(QStringLiteral("A"));
    dashboard.profile_status_timer->stop();
    QTableWidget* table = dashboard.profile_status_table;
    // The header has its real height once the window has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    dashboard.update_profile_statuses();
    const int header = table->horizontalHeader()->height();
    // Three rows, the header and 5 pixels more. With rows of 30 and a header of 25 that makes 90 +
    // 25 + 5 = 120.
    QCOMPARE(table->height(), 3 * table->rowHeight(0) + header + 5);
    // Equal limits fix the height, so the layout can neither squeeze nor stretch the table.
    QCOMPARE(table->minimumHeight(), table->maximumHeight());
    QCOMPARE(table->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(table->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    // A scroll range of zero means that all rows fit.
    QCOMPARE(table->verticalScrollBar()->maximum(), 0);

    // Every profile gone: no rows, and the group itself is hidden until one comes back.
    QVERIFY(QDir(profiles_dir()).removeRecursively());
    // Also shows that a refresh copes with a profiles folder that no longer exists.
    dashboard.update_profile_statuses();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->maximumHeight(), header + 5);
    QVERIFY(!group_->isVisible());
    make_profile(QStringLiteral("B"));
    dashboard.update_profile_statuses();
    // The window runs as profile A, whose folder is gone, so B is the only row: the list follows
    // the folders on disk.
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(group_->isVisible());
    QCOMPARE(table->maximumHeight(), table->rowHeight(0) + header + 5);
}

// ---- the real box ----

void TestProfileDashboard::the_real_question_box_has_the_asked_default_data() {
    // Kept as an int in the data table and cast back to a button where the box is asked for.
    QTest::addColumn<int>("default_button");
    QTest::newRow("Yes") << int(QMessageBox::Yes);
    QTest::newRow("No") << int(QMessageBox::No);
}

void TestProfileDashboard::the_real_question_box_has_the_asked_default() {
    QFETCH(int, default_button);
    QWidget parent;
    parent.show();
    // Starts with values that none of the checks below expect, so the test fails if the box was
    // never seen.
    Box seen{QMessageBox::NoIcon, {}, {}, QMessageBox::NoButton};
    QMessageBox::StandardButtons buttons;
    // Answer the box from inside its own event loop with the default button, as Return would.
    QTimer::singleShot(0, [&] {
        // The timer fires once the box runs its own event loop, and by then the box is the active
        // modal window.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        // Copied while the box is open, because the box may no longer exist when show_message_box
        // returns.
        seen = {box->icon(), box->windowTitle(), box->text(),
                box->defaultButton() ? box->standardButton(box->defaultButton())
                                     : QMessageBox::NoButton};
        buttons = box->standardButtons();
        box->defaultButton()->click();
    });
    // Blocks until the timer's callback has clicked a button, so everything the callback wrote can
    // be read after this line.
    const bool answer = ui::show_message_box(
        &parent, {QMessageBox::Question, QStringLiteral("T"), QStringLiteral("text"),
                  static_cast<QMessageBox::StandardButton>(default_button)});
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.title, QStringLiteral("T"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(int(seen.default_button), default_button);
    // The box answers true for Yes and false for No.
    QCOMPARE(answer, default_button == QMessageBox::Yes);
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the code
// moc generates for the class above, as that class is declared in a source file and not in a
// header.
QTEST_MAIN(TestProfileDashboard)
#include "tst_profile_dashboard.moc"
