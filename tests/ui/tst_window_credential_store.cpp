// The window against the real credential store: the saved password is read and written without
// holding up the window. One binary, four runs (chosen by QBB_CREDENTIAL_BUS, see
// CMakeLists.txt): "secret-service": a private gnome-keyring (tests/common/with_secret_service.sh),
// also paused mid-way so that it answers late or not at all; "locked-keyring": the same keyring,
// locked, so that it refuses every write; "no-bus": a session bus address whose socket does not
// exist, so the store fails at once; "silent-bus": a bus that takes the connection and never
// answers, so the store answers only when its bounded wait ends.

#include <csignal>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/secret_service.h"
#include "platform/credential_store_system.h"
#include "support/window_fixture.h"
#include "ui/dashboard/profile_dashboard.h"
#include "ui/window_widgets.h"

using ui_test::StdoutCapture;
using ui_test::WindowFixture;

namespace {

const QString FAILED_SAVE_PREFIX =
    QStringLiteral("Password could not be saved to the system's credential store: ");

// The system store in place of the fixture's in-memory one, for the life of the scope.
struct SystemStore {
    explicit SystemStore(std::chrono::milliseconds wait) : store(wait), use(store) {}
    platform::SystemCredentialStore store;
    platform::testing::CredentialStoreOverride use;
};

// Counts the turns of the event loop as the ticks of a short timer.
struct Ticker {
    Ticker() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(20);
    }
    QTimer timer;
    int ticks = 0;
};

void type_credentials(ui::MainWindow& window, const QString& username, const QString& password) {
    ui::find_window_widgets(window).username_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(window).username_edit, username);
    ui::find_window_widgets(window).password_edit->clear();
    QTest::keyClicks(ui::find_window_widgets(window).password_edit, password);
}

bool any_starts_with(const QStringList& lines, const QString& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const QString& line) { return line.startsWith(prefix); });
}

const QString SECRETS_BUS_NAME = QStringLiteral("org.freedesktop.secrets");

// The keyring daemon of the private session, stopped with SIGSTOP for the life of the scope (or
// until resume()): the bus still takes every call and the daemon answers them once it goes on.
class PausedKeyring {
  public:
    PausedKeyring() {
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(SECRETS_BUS_NAME);
        if (pid.isValid() && pid.value() > 1 &&
            ::kill(static_cast<pid_t>(pid.value()), SIGSTOP) == 0) {
            pid_ = static_cast<pid_t>(pid.value());
        }
    }
    ~PausedKeyring() { resume(); }
    PausedKeyring(const PausedKeyring&) = delete;
    PausedKeyring& operator=(const PausedKeyring&) = delete;

    bool paused() const { return pid_ > 0; }
    void resume() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            pid_ = 0;
        }
    }

  private:
    pid_t pid_ = 0;
};

// Locks the keyring's default collection; gnome-keyring locks without a prompt.
QString lock_default_collection() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        SECRETS_BUS_NAME, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

// Runs `step` and tells whether the event loop stayed still inside it, i.e. whether the step
// came back without waiting on anything: a zero-delay timer set before it may fire only after.
template <class Step>
bool returns_without_waiting(Step step) {
    auto returned = std::make_shared<bool>(false);
    auto fired_inside = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [returned, fired_inside] { *fired_inside = !*returned; });
    step();
    *returned = true;
    return !*fired_inside;
}

// While a run is under way: typed keys reach a setting and the run answers Stop.
void takes_input_and_stops(ui::MainWindow& window, const ui_test::RunnerScript& runner) {
    ui::find_window_widgets(window).min_budget_spin->setFocus();
    ui::find_window_widgets(window).min_budget_spin->selectAll();
    QTest::keyClicks(ui::find_window_widgets(window).min_budget_spin, QStringLiteral("42"));
    QCOMPARE(ui::find_window_widgets(window).min_budget_spin->value(), 42.0);
    QTest::mouseClick(ui::find_window_widgets(window).stop_button, Qt::LeftButton);
    QTRY_VERIFY(!window.bot_task_active());
    QVERIFY(runner.finished);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class KeyringTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // The wrapper points this at a temporary folder; never run this against a real keyring.
        QVERIFY2(test_common::in_private_keyring(), test_common::PRIVATE_KEYRING_HINT);
    }

    // Start hands the typed password to the store; the next window of the profile gets it back
    // once the store answers, and the run never waited for either.
    void start_stores_and_the_next_window_reads_back() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(15));
        const QString service = QStringLiteral("QuilloryBot_keyring");
        QCOMPARE(system.store.remove(service, "site_password"), QString());
        {
            auto window = fixture.make_window(QStringLiteral("keyring"));
            window->show();
            type_credentials(*window, QStringLiteral("dana"), QStringLiteral("Keyring pw 7"));
            StdoutCapture out;
            QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
            QTRY_COMPARE(fixture.runner->calls, 1);
            QTRY_COMPARE_WITH_TIMEOUT(
                system.store.read(service, "site_password").value.value_or(QString()),
                QStringLiteral("Keyring pw 7"), 20000);
            QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));
            window->on_stop_clicked();
            QTRY_VERIFY(!window->bot_task_active());
        }
        auto again = fixture.make_window(QStringLiteral("keyring"));
        QTRY_COMPARE_WITH_TIMEOUT(ui::find_window_widgets(*again).password_edit->text(),
                                  QStringLiteral("Keyring pw 7"), 20000);
        QCOMPARE(system.store.remove(service, "site_password"), QString());
    }

    // Add Another Account hands what was typed to the keyring under the new profile's name;
    // nothing stays under the single-user one.
    void move_into_a_profile_carries_the_typed_password() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(15));
        const QString single = QStringLiteral("QuilloryBot");
        const QString moved = QStringLiteral("QuilloryBot_mona");
        QCOMPARE(system.store.write(single, "site_password", "Saved pw 1"), QString());
        QCOMPARE(system.store.remove(moved, "site_password"), QString());
        auto window = fixture.make_window();
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(ui::find_window_widgets(*window).password_edit->text(),
                                  QStringLiteral("Saved pw 1"), 20000);
        type_credentials(*window, QStringLiteral("mona"), QStringLiteral("Moved pw 8"));
        QTest::mouseClick(ui::find_window_widgets(*window).profile_dashboard->add_account_button,
                          Qt::LeftButton);
        QVERIFY(ui::find_window_widgets(*window).profile_dashboard->migrated());
        QCOMPARE(system.store.read(moved, "site_password").value.value_or(QString()),
                 QStringLiteral("Moved pw 8"));
        const platform::CredentialRead left = system.store.read(single, "site_password");
        QCOMPARE(left.error, QString());
        QVERIFY(!left.value.has_value());
        QCOMPARE(system.store.remove(moved, "site_password"), QString());
    }

    // The keyring is stopped while the window starts, takes typed input, starts the run and
    // answers Stop; once it goes on, it takes the password that Start handed it.
    void paused_keyring_holds_up_nothing_and_the_save_lands_later() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(60));
        const QString service = QStringLiteral("QuilloryBot_paused");
        QCOMPARE(system.store.remove(service, "site_password"), QString());
        StdoutCapture out;
        PausedKeyring paused;
        QVERIFY(paused.paused());
        Ticker ticker;

        std::unique_ptr<ui::MainWindow> window;
        QVERIFY(returns_without_waiting(
            [&] { window = fixture.make_window(QStringLiteral("paused")); }));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        type_credentials(*window, QStringLiteral("hana"), QStringLiteral("Paused pw 3"));
        QVERIFY(returns_without_waiting([&] {
            QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
        }));
        QVERIFY(window->is_running());
        QTRY_COMPARE(fixture.runner->calls, 1);
        QCOMPARE(fixture.runner->password, QStringLiteral("Paused pw 3"));
        const int ticks_at_start = ticker.ticks;
        QTRY_VERIFY(ticker.ticks - ticks_at_start >= 5);
        takes_input_and_stops(*window, *fixture.runner);
        // The store has not answered anything yet: no failure to report.
        QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));

        paused.resume();
        QTRY_COMPARE_WITH_TIMEOUT(
            system.store.read(service, "site_password").value.value_or(QString()),
            QStringLiteral("Paused pw 3"), 30000);
        QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(),
                 QStringLiteral("Paused pw 3"));
        QCOMPARE(system.store.remove(service, "site_password"), QString());
    }

    // A keyring that stays stopped past the store's bounded wait: the give-up reaches the Log
    // tab while the run goes on.
    void paused_keyring_past_the_wait_is_reported() {
        WindowFixture fixture;
        const std::chrono::milliseconds wait(3000);
        SystemStore system(wait);
        // The keyring holds its bus name once it has answered a first call.
        QCOMPARE(system.store.remove(QStringLiteral("QuilloryBot_stalled"), "site_password"),
                 QString());
        StdoutCapture out;
        PausedKeyring paused;
        QVERIFY(paused.paused());

        auto window = fixture.make_window(QStringLiteral("stalled"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        type_credentials(*window, QStringLiteral("ivan"), QStringLiteral("Stalled pw 4"));
        QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
        QTRY_COMPARE(fixture.runner->calls, 1);
        QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));

        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), FAILED_SAVE_PREFIX), 30000);
        QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(
            FAILED_SAVE_PREFIX + QStringLiteral("the credential store did not answer within %1 ms")
                                     .arg(static_cast<qlonglong>(wait.count()))));
        QVERIFY(window->is_running());
        takes_input_and_stops(*window, *fixture.runner);
        paused.resume();
    }
};

// ---------------------------------------------------------------------------------------------

class LockedKeyringTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(test_common::in_private_keyring(), test_common::PRIVATE_KEYRING_HINT);
        QCOMPARE(lock_default_collection(), QString());
    }

    // The keyring's own refusal reaches the Log tab, and the run goes on regardless.
    void refused_save_is_shown_and_the_run_starts() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(15));
        StdoutCapture out;
        Ticker ticker;
        auto window = fixture.make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        type_credentials(*window, QStringLiteral("jo"), QStringLiteral("Refused pw 5"));
        QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
        QVERIFY(window->is_running());
        QTRY_COMPARE(fixture.runner->calls, 1);
        QCOMPARE(fixture.runner->password, QStringLiteral("Refused pw 5"));

        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), FAILED_SAVE_PREFIX), 20000);
        const QStringList logged = out.logged();
        const auto failure = std::find_if(logged.begin(), logged.end(), [](const QString& line) {
            return line.startsWith(FAILED_SAVE_PREFIX);
        });
        const QString reason = failure->mid(FAILED_SAVE_PREFIX.size());
        QVERIFY2(!reason.isEmpty() && !reason.contains("did not answer"), qPrintable(reason));
        QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(*failure));
        QVERIFY(fixture.read_settings().contains("\"jo\""));
        QVERIFY(!fixture.read_settings().contains("Refused pw 5"));
        QVERIFY(fixture.prompts.empty());
        QVERIFY(ticker.ticks > 0);
        takes_input_and_stops(*window, *fixture.runner);
    }

    // An old file's password that the keyring refuses stays in the file for a later launch.
    void refused_legacy_move_keeps_the_key() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(15));
        fixture.write_settings(R"({"username": "kim", "password": "Old pw 6"})");
        StdoutCapture out;
        const QString unmoved = QStringLiteral(
            "SETTINGS_JSON: Could not move the saved password to the credential store: ");
        auto window = fixture.make_window();
        window->show();
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(),
                 QStringLiteral("Old pw 6"));
        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), unmoved), 20000);
        QVERIFY(fixture.read_settings().contains("\"Old pw 6\""));
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(),
                 QStringLiteral("Old pw 6"));
    }
};

// ---------------------------------------------------------------------------------------------

class NoBusTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The store's own reason reaches the Log tab, and the run goes on regardless.
    void failed_save_is_shown_and_the_run_starts() {
        WindowFixture fixture;
        SystemStore system(std::chrono::seconds(15));
        auto window = fixture.make_window();
        window->show();
        type_credentials(*window, QStringLiteral("erin"), QStringLiteral("pw"));
        StdoutCapture out;
        QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
        QTRY_COMPARE(fixture.runner->calls, 1);
        QTRY_VERIFY_WITH_TIMEOUT(ui::find_window_widgets(*window).log_text->toPlainText().contains(
                                     FAILED_SAVE_PREFIX.trimmed()),
                                 20000);
        const QStringList logged = out.logged();
        const auto failure = std::find_if(logged.begin(), logged.end(), [](const QString& line) {
            return line.startsWith(FAILED_SAVE_PREFIX);
        });
        QVERIFY(failure != logged.end());
        const QString reason = failure->mid(FAILED_SAVE_PREFIX.size());
        QVERIFY2(!reason.isEmpty() && !reason.contains("did not answer"), qPrintable(reason));
        QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(*failure));
        QVERIFY(window->is_running());
        QCOMPARE(fixture.runner->password, QStringLiteral("pw"));
        // The rest of the save went through.
        QVERIFY(fixture.read_settings().contains("\"erin\""));
        QVERIFY(fixture.prompts.empty());
        window->on_stop_clicked();
        QTRY_VERIFY(!window->bot_task_active());
    }
};

// ---------------------------------------------------------------------------------------------

class SilentBusTest : public QObject {
    Q_OBJECT

    test_common::SilentBus bus_;

  private Q_SLOTS:
    void initTestCase() { QCOMPARE(bus_.listen(), QString()); }

    // While the store keeps silent the window is built, takes typed input, starts the run and
    // answers Stop; the event loop keeps turning all along. The give-up then reaches the Log tab.
    void slow_store_holds_up_nothing() {
        WindowFixture fixture;
        // Long enough that everything below is done before the store gives up, even on a busy
        // machine; the test waits for the give-up itself, not for a time.
        const std::chrono::milliseconds wait(4000);
        SystemStore system(wait);
        Ticker ticker;
        StdoutCapture out;
        const QString unread = QStringLiteral("SETTINGS_JSON: Could not read the saved password: ");

        auto window = fixture.make_window();
        // Built before the store answered the read.
        QVERIFY(!any_starts_with(out.logged(), unread));
        window->show();
        type_credentials(*window, QStringLiteral("frank"), QStringLiteral("Typed pw"));
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(),
                 QStringLiteral("Typed pw"));

        QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);
        // Start came back before the store answered the write, and the run is under way.
        QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));
        QVERIFY(ui::find_window_widgets(*window).stop_button->isEnabled());
        QTRY_COMPARE(fixture.runner->calls, 1);
        QVERIFY(!any_starts_with(out.logged(), FAILED_SAVE_PREFIX));
        const int ticks_at_start = ticker.ticks;

        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), FAILED_SAVE_PREFIX), 30000);
        QVERIFY2(ticker.ticks - ticks_at_start >= 5, qPrintable(QString::number(ticker.ticks)));
        QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(
            FAILED_SAVE_PREFIX + QStringLiteral("the credential store did not answer within %1 ms")
                                     .arg(static_cast<qlonglong>(wait.count()))));
        // The read's give-up left what was typed alone.
        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), unread), 30000);
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(),
                 QStringLiteral("Typed pw"));
        QVERIFY(window->is_running());
        QTest::mouseClick(ui::find_window_widgets(*window).stop_button, Qt::LeftButton);
        QTRY_VERIFY(!window->bot_task_active());
        QVERIFY(fixture.runner->finished);
    }

    // An old file's password moves to the store without the window waiting for it; when the
    // store gives up, the key stays in the file for a later launch.
    void slow_store_holds_up_no_legacy_move() {
        WindowFixture fixture;
        const std::chrono::milliseconds wait(4000);
        SystemStore system(wait);
        fixture.write_settings(R"({"username": "gina", "password": "Old pw"})");
        StdoutCapture out;
        const QString unmoved = QStringLiteral(
            "SETTINGS_JSON: Could not move the saved password to the credential "
            "store: ");

        auto window = fixture.make_window();
        QVERIFY(!any_starts_with(out.logged(), unmoved));
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QStringLiteral("Old pw"));
        QTRY_VERIFY_WITH_TIMEOUT(any_starts_with(out.logged(), unmoved), 30000);
        QVERIFY(fixture.read_settings().contains("\"password\""));
        QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QStringLiteral("Old pw"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using test_common::exec_test;
    return test_common::exec_for_credential_bus(argc, argv,
                                                {{"secret-service", exec_test<KeyringTest>},
                                                 {"locked-keyring", exec_test<LockedKeyringTest>},
                                                 {"no-bus", exec_test<NoBusTest>},
                                                 {"silent-bus", exec_test<SilentBusTest>}});
}

#include "tst_window_credential_store.moc"
