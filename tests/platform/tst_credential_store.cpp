// The credential store. One binary, four runs (chosen by QBB_CREDENTIAL_BUS, see CMakeLists.txt):
// unset: the in-memory store and the override; "secret-service": the system store against a
// private gnome-keyring (tests/common/with_secret_service.sh); "no-bus": a session bus address
// whose socket does not exist; "silent-bus": a socket that accepts and never answers.

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "common/secret_service.h"
#include "platform/credential_store.h"
#include "platform/credential_store_system.h"
#include "platform/testing/credential_store_override.h"

using platform::CredentialRead;
using platform::MemoryCredentialStore;
using platform::SystemCredentialStore;

namespace {

// Two services that share one entry name show that a value is found by the pair of service and
// entry, not by the entry alone.
const QString SERVICE = QStringLiteral("QuilloryBotTest_A");
const QString OTHER_SERVICE = QStringLiteral("QuilloryBotTest_B");
const QString ENTRY = QStringLiteral("site_password");

}  // namespace

// ---------------------------------------------------------------------------------------------

class MemoryStoreTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Overrides nest: each one, when its scope ends, brings back the store that was in force when
    // it began. The addresses are compared, so an equal but different store would not pass.
    void override_replaces_and_restores() {
        MemoryCredentialStore outer;
        MemoryCredentialStore inner;
        platform::CredentialStore* system = &platform::credential_store();
        // With no override in force the accessor must give the system store. Only its type is
        // looked at; nothing is read from or written to it here.
        QVERIFY(dynamic_cast<SystemCredentialStore*>(system) != nullptr);
        {
            platform::testing::CredentialStoreOverride use_outer(outer);
            QCOMPARE(&platform::credential_store(), &outer);
            {
                platform::testing::CredentialStoreOverride use_inner(inner);
                QCOMPARE(&platform::credential_store(), &inner);
                QCOMPARE(platform::credential_store().write(SERVICE, ENTRY, "x"), QString());
            }
            QCOMPARE(&platform::credential_store(), &outer);
        }
        QCOMPARE(&platform::credential_store(), system);
        // The inner store outlives its override, so it can still be asked what it received. The
        // write went through the accessor and must have reached this store alone, which is why the
        // outer one has to be empty.
        QCOMPARE(inner.stored(SERVICE, ENTRY), std::optional<QString>("x"));
        QVERIFY(outer.empty());
    }

    // Three values, two of them under the same service and two under the same entry name. Removing
    // one must leave the other two, which fails if either half of the key is ignored.
    void entries_by_service_and_entry() {
        MemoryCredentialStore store;
        QCOMPARE(store.write(SERVICE, ENTRY, "one"), QString());
        QCOMPARE(store.write(OTHER_SERVICE, ENTRY, "two"), QString());
        QCOMPARE(store.write(SERVICE, "other_entry", "three"), QString());
        QCOMPARE(store.read(SERVICE, ENTRY).value, std::optional<QString>("one"));
        QCOMPARE(store.read(OTHER_SERVICE, ENTRY).value, std::optional<QString>("two"));
        QCOMPARE(store.remove(SERVICE, ENTRY), QString());
        // An absent entry is neither a value nor an error. Callers can thus tell "nothing saved"
        // from "the store failed".
        const CredentialRead gone = store.read(SERVICE, ENTRY);
        QVERIFY(!gone.value.has_value());
        QVERIFY(gone.error.isEmpty());
        // Removing what is already gone counts as success, so a caller need not check first.
        QCOMPARE(store.remove(SERVICE, ENTRY), QString());
        QCOMPARE(store.read(OTHER_SERVICE, ENTRY).value, std::optional<QString>("two"));
        QCOMPARE(store.read(SERVICE, "other_entry").value, std::optional<QString>("three"));
    }

    // The failures set here stand for a locked or read-only store. They must reach the caller as
    // text and leave the stored values alone.
    void told_to_fail_keeps_entries() {
        MemoryCredentialStore store;
        QCOMPARE(store.write(SERVICE, ENTRY, "kept"), QString());

        store.set_read_error("locked");
        const CredentialRead failed = store.read(SERVICE, ENTRY);
        QCOMPARE(failed.error, QString("locked"));
        QVERIFY(!failed.value.has_value());

        store.set_write_error("read-only");
        QCOMPARE(store.write(SERVICE, ENTRY, "new"), QString("read-only"));
        // The write error covers removal too, as both change the store.
        QCOMPARE(store.remove(SERVICE, ENTRY), QString("read-only"));
        // The read error is still set at this point, yet stored() answers: it looks at the entries
        // directly and lets a test inspect them while reads fail.
        QCOMPARE(store.stored(SERVICE, ENTRY), std::optional<QString>("kept"));

        // An empty text switches the failure off again.
        store.set_read_error({});
        store.set_write_error({});
        QCOMPARE(store.read(SERVICE, ENTRY).value, std::optional<QString>("kept"));
    }
};

// ---------------------------------------------------------------------------------------------

class SecretServiceTest : public QObject {
    Q_OBJECT

    SystemCredentialStore store_;

    // The value must not sit in the clear in any file the keyring or a fallback may have written.
    static QStringList files_containing(const QByteArray& needle) {
        QStringList hits;
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            // Hidden is needed for the walk to enter dot folders such as .local, where programs
            // commonly keep their data.
            QDirIterator it(qEnvironmentVariable(variable), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
                    hits << file.fileName();
                }
            }
        }
        // The folders may lie inside one another, so one file can be listed twice. That does no
        // harm, because the callers expect an empty list.
        return hits;
    }

  private Q_SLOTS:
    void initTestCase() {
        // The wrapper points these at a temporary folder; never run this against a real keyring.
        QVERIFY2(test_common::in_private_keyring(), test_common::PRIVATE_KEYRING_HINT);
    }

    void round_trip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << QStringLiteral("s3cret-Pass!");
        // Mixes scripts and ends with a character outside the basic plane, which QString holds as
        // two units; a conversion through a narrow character set would lose some of it.
        QTest::newRow("unicode") << QStringLiteral("pässwörd-密码-пароль-🔑");
        // The blanks at both ends must survive, so a store that trims values fails here, as does
        // one that mishandles quotes or the backslash.
        QTest::newRow("spaces and quotes") << QStringLiteral(" a \"b\" 'c' \\ d ");
        QTest::newRow("long") << QString(2000, QLatin1Char('z'));
    }
    void round_trip() {
        QFETCH(QString, value);
        QCOMPARE(store_.write(SERVICE, ENTRY, value), QString());
        const CredentialRead back = store_.read(SERVICE, ENTRY);
        QCOMPARE(back.error, QString());
        QCOMPARE(back.value, std::optional<QString>(value));
        // The keyring keeps its entries between tests, so each row clears its own and the next one
        // starts from nothing.
        QCOMPARE(store_.remove(SERVICE, ENTRY), QString());
    }

    void missing_entry_is_absent_not_an_error() {
        const CredentialRead missing = store_.read(SERVICE, "never_written");
        QCOMPARE(missing.error, QString());
        QVERIFY(!missing.value.has_value());
        QCOMPARE(store_.remove(SERVICE, "never_written"), QString());
    }

    void overwrite_then_remove() {
        QCOMPARE(store_.write(SERVICE, ENTRY, "first"), QString());
        // The second write must replace the first. If the keyring kept both as separate items, the
        // read after the removal below could still find one.
        QCOMPARE(store_.write(SERVICE, ENTRY, "second"), QString());
        QCOMPARE(store_.read(SERVICE, ENTRY).value, std::optional<QString>("second"));
        QCOMPARE(store_.remove(SERVICE, ENTRY), QString());
        const CredentialRead gone = store_.read(SERVICE, ENTRY);
        QCOMPARE(gone.error, QString());
        QVERIFY(!gone.value.has_value());
        // Removing again: nothing there, still a success.
        QCOMPARE(store_.remove(SERVICE, ENTRY), QString());
    }

    void services_kept_apart() {
        QCOMPARE(store_.write(SERVICE, ENTRY, "for-a"), QString());
        QCOMPARE(store_.write(OTHER_SERVICE, ENTRY, "for-b"), QString());
        QCOMPARE(store_.read(SERVICE, ENTRY).value, std::optional<QString>("for-a"));
        QCOMPARE(store_.read(OTHER_SERVICE, ENTRY).value, std::optional<QString>("for-b"));
        QCOMPARE(store_.remove(SERVICE, ENTRY), QString());
        QVERIFY(!store_.read(SERVICE, ENTRY).value.has_value());
        QCOMPARE(store_.read(OTHER_SERVICE, ENTRY).value, std::optional<QString>("for-b"));
        QCOMPARE(store_.remove(OTHER_SERVICE, ENTRY), QString());
    }

    void value_never_in_a_file_in_the_clear() {
        const QString value = QStringLiteral("Unmistakable-Secret-4711");
        QCOMPARE(store_.write(SERVICE, ENTRY, value), QString());
        // Reading the value back first proves that it was stored; otherwise finding no trace of it
        // in the files would mean nothing.
        QCOMPARE(store_.read(SERVICE, ENTRY).value, std::optional<QString>(value));
        QCOMPARE(files_containing(value.toUtf8()), QStringList());
        // The same value as QString holds it in memory, two bytes a unit: 24 characters give 48
        // bytes. Text written out in that form would slip past the UTF-8 search above.
        QCOMPARE(files_containing(
                     QByteArray(reinterpret_cast<const char*>(value.utf16()), value.size() * 2)),
                 QStringList());
        QCOMPARE(store_.remove(SERVICE, ENTRY), QString());
    }

    // The calls that do not wait: each answers once, later, on this thread's event loop.
    void asynchronous_round_trip() {
        QObject context;
        // The optional tells "no answer yet" from success, which is itself an empty string.
        std::optional<QString> written;
        store_.write_async(SERVICE, ENTRY, "async-pw", &context,
                           [&written](const QString& error) { written = error; });
        // The waiting macro runs the event loop, and the answer can only arrive through it; a
        // plain sleep would wait in vain.
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 20000);
        QCOMPARE(*written, QString());
        std::optional<CredentialRead> read;
        store_.read_async(SERVICE, ENTRY, &context,
                          [&read](const CredentialRead& answer) { read = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
        QCOMPARE(read->error, QString());
        QCOMPARE(read->value, std::optional<QString>("async-pw"));
        std::optional<QString> removed;
        store_.remove_async(SERVICE, ENTRY, &context,
                            [&removed](const QString& error) { removed = error; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 20000);
        QCOMPARE(*removed, QString());
        // A blocking read after the asynchronous removal shows that both kinds of call work on the
        // same entries.
        QVERIFY(!store_.read(SERVICE, ENTRY).value.has_value());
    }

    // Writes through the accessor and reads through this class's own object: two store objects,
    // one keyring behind them.
    void process_wide_store_is_the_system_one() {
        QCOMPARE(platform::credential_store().write(SERVICE, ENTRY, "via-accessor"), QString());
        QCOMPARE(store_.read(SERVICE, ENTRY).value, std::optional<QString>("via-accessor"));
        QCOMPARE(platform::credential_store().remove(SERVICE, ENTRY), QString());
    }
};

// ---------------------------------------------------------------------------------------------

// Every call must come back with an error text of the store itself, not with our own give-up
// after the bounded wait, and nothing may be left in a half state.
class NoBusTest : public QObject {
    Q_OBJECT

    SystemCredentialStore store_;

  private Q_SLOTS:
    void every_call_fails_with_a_text() {
        // The second round shows that a failed call does not change how the next ones fail, for
        // instance from a quick error to a long wait.
        for (int round = 0; round < 2; ++round) {
            const CredentialRead read = store_.read(SERVICE, ENTRY);
            QVERIFY(!read.value.has_value());
            QVERIFY(!read.error.isEmpty());
            // "did not answer" is the text of the give-up, as SilentBusTest expects it. With no
            // socket to connect to, the error has to come from the connection attempt and not from
            // the time running out.
            QVERIFY2(!read.error.contains("did not answer"), qPrintable(read.error));

            const QString written = store_.write(SERVICE, ENTRY, "pw");
            QVERIFY(!written.isEmpty());
            QVERIFY2(!written.contains("did not answer"), qPrintable(written));

            const QString removed = store_.remove(SERVICE, ENTRY);
            QVERIFY(!removed.isEmpty());
            QVERIFY2(!removed.contains("did not answer"), qPrintable(removed));
        }
    }

    // Error texts may end up in logs or message boxes, so the value that could not be written must
    // not be quoted in them.
    void error_text_never_carries_the_value() {
        const QString value = QStringLiteral("Unmistakable-Secret-4711");
        const QString written = store_.write(SERVICE, ENTRY, value);
        QVERIFY(!written.isEmpty());
        QVERIFY(!written.contains(value));
    }
};

// ---------------------------------------------------------------------------------------------

// A bus that takes the connection and then says nothing: the bounded wait must end each call.
class SilentBusTest : public QObject {
    Q_OBJECT

    test_common::SilentBus bus_;

  private Q_SLOTS:
    // The socket has to be listening before any store tries to connect. If this fails, Qt Test
    // skips the other slots of the class.
    void initTestCase() { QCOMPARE(bus_.listen(), QString()); }

    void calls_end_after_the_bounded_wait() {
        // A wait of 300 ms keeps the test short. The store is local to the slot, so a job that
        // hangs here can't hold up the calls of the other slot.
        SystemCredentialStore store(std::chrono::milliseconds(300));
        const CredentialRead read = store.read(SERVICE, ENTRY);
        QVERIFY(!read.value.has_value());
        QVERIFY2(read.error.contains("did not answer"), qPrintable(read.error));
        // The first job still hangs; the next ones queue behind it and end the same way.
        const QString written = store.write(SERVICE, ENTRY, "pw");
        QVERIFY2(written.contains("did not answer"), qPrintable(written));
        const QString removed = store.remove(SERVICE, ENTRY);
        QVERIFY2(removed.contains("did not answer"), qPrintable(removed));
    }

    // A silent store answers the calls that do not wait with the give-up, once each, and not at
    // all for a caller that has gone in the meantime.
    void asynchronous_calls_give_up_and_skip_a_gone_caller() {
        SystemCredentialStore store(std::chrono::milliseconds(300));
        int gone_answers = 0;
        {
            // The caller is destroyed before the event loop has had a chance to run, so its answer
            // is still outstanding when it goes.
            QObject gone;
            store.read_async(SERVICE, ENTRY, &gone,
                             [&gone_answers](const CredentialRead&) { ++gone_answers; });
        }
        QObject context;
        int answers = 0;
        QString error;
        // Started after the first, so its give-up comes after the first one's would have.
        store.write_async(SERVICE, ENTRY, "pw", &context, [&](const QString& answer) {
            ++answers;
            error = answer;
        });
        // The answer must not come from inside write_async() itself: a caller may rely on its own
        // code after the call running first.
        QCOMPARE(answers, 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 20000);
        QVERIFY2(error.contains("did not answer"), qPrintable(error));
        // Checked only after the later call has given up, so zero means that the answer was
        // dropped and not merely that it is still on its way.
        QCOMPARE(gone_answers, 0);
    }
};

// The application object comes first because the asynchronous answers and the waiting macros need
// its event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using test_common::exec_test;
    // Pairs each kind of bus with the tests that make sense on it. Functions are handed over, not
    // test objects, so nothing here touches a bus before the choice is made. A new test class
    // needs its own entry, or it compiles and is not run.
    return test_common::exec_for_credential_bus(argc, argv,
                                                {{"", exec_test<MemoryStoreTest>},
                                                 {"secret-service", exec_test<SecretServiceTest>},
                                                 {"no-bus", exec_test<NoBusTest>},
                                                 {"silent-bus", exec_test<SilentBusTest>}});
}

#include "tst_credential_store.moc"
