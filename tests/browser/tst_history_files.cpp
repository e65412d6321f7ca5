/*
 * Checks the two JSON history files, the processed questions and the messaged clients, from their
 * exact bytes to what is left after damage, a full disk or a killed process. Tests run in a fresh
 * temporary folder, by default under a fake clock, so the expected time stamps are known
 * beforehand. Damaged input is written raw and passed through the load or save functions; the
 * result is compared with the store, the file, the log and the status messages. The store's own
 * save is also compared with a full pass over its entries. The last tests use a small mounted disk
 * and a separate writer process.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include "common/file_bytes.h"
#include "common/metatypes.h"
#include "common/test_main.h"

#include "async/pacing.h"
#include "browser/bot_run.h"
#include "browser/history_files.h"
#include "browser/status.h"
#include "browser/testing/log_capture.h"
#include "common/private_mounts.h"

using Json = nlohmann::ordered_json;
using browser::testing::LogCapture;

using app_test::read_bytes;
using app_test::write_bytes;

namespace {

// The fake clock's moment as the files write it.
const char NOW[] = "2026-01-01T12:00:00+00:00";
const QString BASE = QStringLiteral("https://www.quillory.com");

// Json::parse throws on text that is not JSON and nothing here catches it, so this is for files
// expected to be whole. The parsed object keeps the file's key order, which lets keys() check the
// order on disk.
Json read_json(const QString& path) {
    const QByteArray bytes = read_bytes(path);
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

// A QSet has no fixed iteration order, so the identifiers are sorted before they are compared with
// a written list.
QStringList sorted(const QSet<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

// The keys come in the object's own order, not sorted: ordered_json keeps insertion order, and
// several tests depend on seeing it.
QStringList keys(const Json& object) {
    QStringList list;
    for (auto it = object.begin(); it != object.end(); ++it) {
        list.append(QString::fromStdString(it.key()));
    }
    return list;
}

// The copies kept aside for `name` in `folder`, by name.
QStringList kept_copies(const QString& folder, const QString& name) {
    // The names come back without their folder, so callers join them with it before reading. No
    // match gives an empty list.
    return QDir(folder).entryList({name + ".unreadable-*"}, QDir::Files, QDir::Name);
}

// The status channel's text messages.
struct StatusMessages {
    // Declared before run, so it is destroyed after it: the lambda connected to run appends to
    // this list and must not outlive it.
    QStringList messages;
    browser::BotRun run;
    // The lambda holds this object's address, so the object has to stay where it was created for
    // as long as run can emit.
    StatusMessages() {
        QObject::connect(&run, &browser::BotRun::statusMessage,
                         [this](const QString& message) { messages.append(message); });
    }
    // Handed to the load and save functions under test; what they report through it comes back as
    // the statusMessage signal and ends up in messages.
    browser::StatusCallback channel() { return run.channel(); }
};

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// A fake clock whose time stamps carry microseconds.
class MicrosecondPacing : public async::FakePacing {
  public:
    // The moment is fixed: now_microseconds() returns it on each call, and advancing the base
    // clock does not change it.
    explicit MicrosecondPacing(Micros moment) : moment_(moment) {}
    Micros now_microseconds() override { return moment_; }

  private:
    Micros moment_;
};

// The cast matters where char is signed: the byte 0xC3, which starts a UTF-8 "é", would be
// negative there and pass a plain comparison with 0x80.
bool is_ascii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Address and reason are the same for each entry, so tests that compare entries differ in the
// title and the time stamp alone.
Json rejection(const QString& title, const QString& timestamp) {
    return browser::make_listing_rejection_entry(
        title, BASE + "/questions/q-1", "budget_too_low_listing ($1.00 < $10.00)", timestamp);
}

}  // namespace

// Qt Test calls init() before every test and every data row, so a row never sees files written by
// the one before.
class TestHistoryFiles : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void timestamps_data();
    void timestamps();
    void microsecond_timestamps_data();
    void microsecond_timestamps();
    void timestamps_now_keep_microseconds();
    void saved_file_bytes();
    void save_keeps_the_ten_newest();
    void save_keeps_dictionary_order_within_the_bound();
    void unicode_round_trip();
    void save_failure_is_logged();
    void load_data();
    void load();
    void migration_keeps_every_address_in_memory();
    void large_file_loads_every_entry_in_order();
    void record_replaces_an_entry_in_its_place();
    void store_keeps_the_newest_as_it_changes_data();
    void store_keeps_the_newest_as_it_changes();
    void clear();
    void messaged_clients_data();
    void messaged_clients();
    void messaged_client_file_bytes();
    void later_records_are_saved_after_an_unreadable_file();
    void disk_fault_keeps_the_old_file_data();
    void disk_fault_keeps_the_old_file();
    void killed_writer_leaves_a_parsable_file();

  private:
    // Gives a path without creating anything; a name such as "missing/p.json" may point into a
    // folder that does not exist.
    QString file(const QString& name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    // No test here advances this shared clock, so it stays at the moment in NOW. A test that needs
    // time to move makes a clock of its own.
    async::FakePacing fake_;
    // Declared after fake_, so the override is destroyed before the clock it was given.
    std::unique_ptr<async::PacingOverride> clock_;
};

void TestHistoryFiles::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Ends the previous override before the next one is built. A plain assignment would construct
    // the new one first and destroy the old one afterwards, so the two would overlap in the wrong
    // order.
    clock_.reset();
    clock_ = std::make_unique<async::PacingOverride>(fake_);
}

// A whole second is written without a fraction, while milliseconds are padded to six digits: 123
// becomes .123000 and 7 becomes .007000.
void TestHistoryFiles::timestamps_data() {
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole second") << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC)
                                  << "2025-03-01T14:05:09+00:00";
    QTest::newRow("milliseconds") << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC)
                                  << "2025-03-01T14:05:09.123000+00:00";
    // The moment is converted to UTC before it is written: 01:00 on 1 March at two hours ahead is
    // 23:00 on 28 February, so the day and the month change as well.
    QTest::newRow("other offset") << QDateTime(QDate(2025, 3, 1), QTime(1, 0, 0, 7),
                                               Qt::OffsetFromUTC, 2 * 3600)
                                  << "2025-02-28T23:00:00.007000+00:00";
}

void TestHistoryFiles::timestamps() {
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(browser::iso_timestamp(moment), expected);
}

void TestHistoryFiles::microsecond_timestamps_data() {
    using namespace std::chrono;
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("expected");
    // Builds the count of microseconds since 1970 from calendar parts, independently of the
    // function under test. A qint64 is used because the data column needs a type that Qt Test can
    // store.
    const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
        return static_cast<qint64>((sys_days(year(y) / month(mo) / day(d)) + hours(h) +
                                    minutes(mi) + seconds(s) + microseconds(us))
                                       .time_since_epoch()
                                       .count());
    };
    QTest::newRow("microseconds") << at(2025, 3, 1, 14, 5, 9, 123456)
                                  << "2025-03-01T14:05:09.123456+00:00";
    // Leading zeros must survive: one microsecond is .000001, not .1.
    QTest::newRow("one microsecond")
        << at(2025, 3, 1, 14, 5, 9, 1) << "2025-03-01T14:05:09.000001+00:00";
    QTest::newRow("whole second") << at(2025, 12, 31, 23, 59, 59, 0) << "2025-12-31T23:59:59+00:00";
    QTest::newRow("leap day, midnight")
        << at(2028, 2, 29, 0, 0, 0, 999999) << "2028-02-29T00:00:00.999999+00:00";
    // The count is negative here, -500000. The second has to be found by rounding down to -1;
    // rounding towards zero would give second 0 and place the moment in 1970.
    QTest::newRow("before 1970") << at(1969, 12, 31, 23, 59, 59, 500000)
                                 << "1969-12-31T23:59:59.500000+00:00";
}

void TestHistoryFiles::microsecond_timestamps() {
    QFETCH(qint64, micros);
    QFETCH(QString, expected);
    const Micros moment{std::chrono::microseconds(micros)};
    // The same moment takes two ways to text, passed in directly and read from the clock, and both
    // must give the same string.
    QCOMPARE(browser::iso_timestamp(moment), expected);
    MicrosecondPacing pacing(moment);
    // Lies on top of the override made in init() until this row ends.
    const async::PacingOverride use(pacing);
    QCOMPARE(browser::iso_timestamp_now(), expected);
}

void TestHistoryFiles::timestamps_now_keep_microseconds() {
    // The fake clock of the other tests stays exact to the millisecond.
    {
        // The clock and its override live in this inner block, so both are gone before the real
        // clock is uncovered further down.
        async::FakePacing fake;
        const async::PacingOverride use(fake);
        QCOMPARE(browser::iso_timestamp_now(), QString::fromLatin1(NOW));
        // advance() takes seconds, so 0.25 must appear as .250000.
        fake.advance(0.25);
        QCOMPARE(browser::iso_timestamp_now(), QStringLiteral("2026-01-01T12:00:00.250000+00:00"));
    }

    // The real clock: a clock of milliseconds would end every fraction in "000"; with
    // microseconds twenty readings all doing so is a one-in-10^60 event.
    clock_.reset();
    QStringList stamps;
    for (int i = 0; i < 20; ++i) {
        stamps << browser::iso_timestamp_now();
        // A short pause between readings, so that they fall on different microseconds.
        QThread::usleep(37);
    }
    // The fraction is optional in the pattern, since a reading that lands exactly on a whole
    // second is written without one.
    const QRegularExpression form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00$)");
    for (const QString& stamp : stamps) {
        QVERIFY2(form.match(stamp).hasMatch(), qPrintable(stamp));
    }
    QVERIFY2(std::any_of(stamps.begin(), stamps.end(),
                         [](const QString& stamp) {
                             // Both conditions are needed. A stamp without a fraction, such as one
                             // ending in "12:00:00+00:00", does not end in "000+00:00" either and
                             // would pass the second test while proving nothing about
                             // microseconds.
                             return stamp.contains('.') && !stamp.endsWith("000+00:00");
                         }),
             qPrintable(stamps.join(' ')));
}

void TestHistoryFiles::saved_file_bytes() {
    Json data = Json::object();
    data["123"] = browser::make_processed_entry(
        QStringLiteral("Caf\u00e9 \u2615 \U0001F600"), BASE + "/questions/caf-123",
        QStringLiteral("bid_placed"), QString::fromLatin1(NOW), true, false, false,
        QStringLiteral("not_attempted"));
    // The identifier itself is not ASCII, so keys have to be escaped like values. The stamp with
    // the short fraction .5 is written as given, which shows that saving does not reformat it.
    data["q-\u00e9"] = browser::make_listing_rejection_entry(
        "Zo\u00eb", "/x", "client_on_avoid_list (Zo\u00eb)", "2026-01-01T12:00:00.5+00:00");
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    QVERIFY(browser::save_processed_question_data(data, path));
    QCOMPARE(read_bytes(path),
             QByteArray("{\n"
                        "    \"123\": {\n"
                        "        \"title\": \"Caf\\u00e9 \\u2615 \\ud83d\\ude00\",\n"
                        "        \"url\": \"https://www.quillory.com/questions/caf-123\",\n"
                        "        \"status_reason\": \"bid_placed\",\n"
                        "        \"timestamp\": \"2026-01-01T12:00:00+00:00\",\n"
                        "        \"bid_successful\": true,\n"
                        "        \"was_already_bid\": false,\n"
                        "        \"sponsor_successful\": false,\n"
                        "        \"messaging_status\": \"not_attempted\"\n"
                        "    },\n"
                        "    \"q-\\u00e9\": {\n"
                        "        \"title\": \"Zo\\u00eb\",\n"
                        "        \"url\": \"/x\",\n"
                        "        \"status_reason\": \"client_on_avoid_list (Zo\\u00eb)\",\n"
                        "        \"timestamp\": \"2026-01-01T12:00:00.5+00:00\"\n"
                        "    }\n"
                        "}"));
    // Nothing left beside the file: the temporary copy was renamed into place.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList{browser::PROCESSED_QUESTIONS_FILE});
}

void TestHistoryFiles::save_keeps_the_ten_newest() {
    // Insertion order differs from time order; equal texts keep insertion order; an entry
    // without a time stamp is the oldest of all.
    const QStringList stamps = {"2026-01-01T12:00:05+00:00", "2026-01-01T12:00:09+00:00",
                                "2026-01-01T12:00:01+00:00", "",
                                "2026-01-01T12:00:07+00:00", "2026-01-01T12:00:07+00:00",
                                "2026-01-01T12:00:02+00:00", "2026-01-01T12:00:10+00:00",
                                "2026-01-01T12:00:03+00:00", "2026-01-01T12:00:08+00:00",
                                "2026-01-01T12:00:04+00:00"};
    Json data = Json::object();
    for (int i = 0; i < stamps.size(); ++i) {
        Json entry = rejection(QStringLiteral("t%1").arg(i), stamps[i]);
        if (stamps[i].isEmpty()) {
            // The field is removed altogether, not left as an empty text, so the sort has to cope
            // with an entry that has no time stamp at all.
            entry.erase("timestamp");
        }
        data[std::to_string(i)] = entry;
    }
    const Json before = data;
    const QString path = file("p.json");
    LogCapture log;
    QVERIFY(browser::save_processed_question_data(data, path));
    // By seconds: 10 is key 7, 9 is key 1, 8 is key 9, then 7 twice as keys 4 and 5 in insertion
    // order, and so on down to 1 for key 2. Key 3, without a stamp, is the eleventh and is
    // dropped.
    QCOMPARE(keys(read_json(path)),
             (QStringList{"7", "1", "9", "4", "5", "0", "10", "8", "6", "2"}));
    QCOMPARE(read_json(path)["4"], data["4"]);
    // Pruning applies to what is written. The caller's dictionary keeps its eleven entries, in
    // their order.
    QCOMPARE(data, before);
    QCOMPARE(data.size(), size_t(11));
    QVERIFY(log.contains("Processed data (11) exceeds max entries (10). Pruning..."));
    QVERIFY(log.contains("Pruned processed data to 10 entries."));
    QVERIFY(log.contains("Saved 10 processed question data entries to " + path));

    // The bound is the caller's.
    QVERIFY(browser::save_processed_question_data(data, path, 3));
    QCOMPARE(keys(read_json(path)), (QStringList{"7", "1", "9"}));
}

// The identifiers are also the seconds of the stamps, so sorting newest first would give 30, 20,
// 10. With three entries nothing has to be pruned, and the file keeps the order 30, 10, 20.
void TestHistoryFiles::save_keeps_dictionary_order_within_the_bound() {
    Json data = Json::object();
    for (const char* id : {"30", "10", "20"}) {
        data[id] = rejection(id, QStringLiteral("2026-01-01T12:00:%1+00:00").arg(id));
    }
    const QString path = file("p.json");
    QVERIFY(browser::save_processed_question_data(data, path));
    QCOMPARE(read_json(path), data);
    QCOMPARE(keys(read_json(path)), (QStringList{"30", "10", "20"}));
}

void TestHistoryFiles::unicode_round_trip() {
    Json data = Json::object();
    data["1"] = rejection(QStringLiteral("\u00c4rger \u00fcber \u00dfo \u4e2d\u6587"), NOW);
    // Key and title are chosen for the escaping: digits outside ASCII in the key, and in the title
    // two characters above U+FFFF, a zero-width space, a tab, a quote, a backslash and a slash.
    data["\u0661\u0662"] = rejection(QStringLiteral("\U0001F4DA \U0001D11E \u200b\t\"\\ /"), NOW);
    const QString path = file("p.json");
    QVERIFY(browser::save_processed_question_data(data, path));
    const QByteArray bytes = read_bytes(path);
    QVERIFY(is_ascii(bytes));
    QVERIFY(bytes.contains("\\ud83d\\udcda \\ud834\\udd1e \\u200b\\t\\\"\\\\ /"));
    const auto store = browser::load_processed_question_data(path);
    QCOMPARE(store.entries, data);
    // The loaded store's set of seen identifiers must hold exactly the keys of the dictionary,
    // read back from their escapes.
    QCOMPARE(sorted(store.seen_ids), (QStringList{"1", "\u0661\u0662"}));
}

void TestHistoryFiles::save_failure_is_logged() {
    const QString path = file("missing/p.json");
    LogCapture log;
    QVERIFY(!browser::save_processed_question_data(Json{{"1", rejection("a", NOW)}}, path));
    QVERIFY(log.contains("- ERROR - Error saving processed question data to " + path + ": "));
    // Saving processed questions does not create a missing folder. Saving messaged clients does,
    // as the "missing folders" row of messaged_clients_data() shows.
    QVERIFY(!QFileInfo::exists(file("missing")));
}

// Each row gives the file's bytes and what must come of them: the seen identifiers, the entries, a
// log line with %1 for the path, and whether the file is rewritten or moved aside.
void TestHistoryFiles::load_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<Json>("entries");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("rewritten");
    // Moved aside as unusable, so that no later save overwrites it.
    QTest::addColumn<bool>("kept");

    // A migrated entry is stamped with the clock's current moment, which is NOW under the fake
    // clock.
    const auto migrated = [](const QString& url) {
        return browser::make_migrated_entry(url, QString::fromLatin1(NOW));
    };
    Json three = Json::object();
    // A repeated identifier keeps its first place and its last address.
    three["123"] = migrated("/questions/essay-help-123/");
    three["456"] = migrated(BASE + "/questions/other-456?ref=x");
    three["some-title"] = migrated("questions/some-title");
    // The identifier is the number ending the address's last part, so "essay-help-123" gives 123,
    // with or without a trailing slash, and "other-456?ref=x" gives 456. Without a number the
    // whole part serves, as in "some-title". The values 7 and null are skipped.
    QTest::newRow("old array")
        << true
        << QByteArray(
               "[\"https://www.quillory.com/questions/essay-help-123\",\n"
               " \"https://www.quillory.com/questions/other-456?ref=x\", 7, null,\n"
               " \"questions/some-title\", \"/questions/essay-help-123/\"]")
        << QStringList{"123", "456", "some-title"} << three
        << "- WARNING - Old list format in %1. Migrating." << true << false;
    // Nothing in the array is an address, so there is nothing to migrate: the store is empty and
    // the file stays as it was, neither rewritten nor moved.
    QTest::newRow("old array without addresses")
        << true << QByteArray("[1, {}]") << QStringList{} << Json::object()
        << "Old list format in %1. Migrating." << false << false;

    Json kept = Json::object();
    kept["1"] = {{"url", "u1"}};
    kept["3"] = {{"url", "u3"}, {"extra", {1, 2}}};
    // One bad value costs its own entry and no more. Identifier 2 is dropped from the store, its
    // neighbours stay, fields beyond the usual ones included, and the file on disk is not touched
    // by the load.
    QTest::newRow("object with a text value")
        << true
        << QByteArray(
               "{\"1\": {\"url\": \"u1\"}, \"2\": \"oops\", \"3\": {\"url\": \"u3\", \"extra\": "
               "[1, 2]}}")
        << QStringList{"1", "3"} << kept << "- WARNING - Corrupted data for ID 2 in %1. Removing."
        << false << false;
    // Valid JSON, but neither the old array nor the present object, so it is treated like
    // unreadable text and moved aside.
    QTest::newRow("number") << true << QByteArray("42") << QStringList{} << Json::object()
                            << "- ERROR - Unknown format in %1. Starting fresh." << false << true;
    QTest::newRow("text") << true << QByteArray("\"x\"") << QStringList{} << Json::object()
                          << "Unknown format in %1. Starting fresh." << false << true;
    // The text is 14 bytes long, so byte 15 is the place just past its end, where a value was
    // expected.
    QTest::newRow("invalid JSON")
        << true << QByteArray("{\"1\": {\"url\": ") << QStringList{} << Json::object()
        << "- ERROR - Error loading processed data from %1: JSON syntax error at byte 15. "
           "Starting fresh."
        << false << true;
    // Sixty-four levels are accepted. Each bracket is one byte, so the 65th bracket, at byte 65,
    // is the first one too deep.
    QTest::newRow("nested 100 000 deep")
        << true << QByteArray(100000, '[') + QByteArray(100000, ']') << QStringList{}
        << Json::object()
        << "Error loading processed data from %1: JSON nested deeper than 64 levels at byte 65."
        << false << true;
    // The nesting sits inside a single entry, yet the whole file is given up: the limit stops the
    // parser before there are entries to pick from.
    QTest::newRow("deep inside an entry")
        << true
        << "{\"1\": {\"url\": \"u1\", \"x\": " + QByteArray(5000, '[') + QByteArray(5000, ']') +
               "}}"
        << QStringList{} << Json::object()
        << "Error loading processed data from %1: JSON nested deeper than 64 levels" << false
        << true;
    // An empty file is reported as an error but holds nothing worth keeping, so it stays in place
    // and no status message is sent.
    QTest::newRow("empty file") << true << QByteArray() << QStringList{} << Json::object()
                                << "Error loading processed data from %1: the file is empty."
                                << false << false;
    QTest::newRow("missing file") << false << QByteArray() << QStringList{} << Json::object()
                                  << "No processed questions file at %1. Starting fresh." << false
                                  << false;
}

void TestHistoryFiles::load() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, ids);
    QFETCH(Json, entries);
    QFETCH(QString, logged);
    QFETCH(bool, rewritten);
    QFETCH(bool, kept);
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    if (present) {
        write_bytes(path, content);
    }
    LogCapture log;
    StatusMessages status;
    // The status channel is passed in so that the test sees what the user is told as well as what
    // is logged.
    const auto store = browser::load_processed_question_data(path, status.channel());
    QCOMPARE(sorted(store.seen_ids), ids);
    QCOMPARE(store.entries, entries);
    QVERIFY2(log.contains(logged.arg(path)), qPrintable(log.records().join('\n')));
    const QStringList copies = kept_copies(dir_->path(), browser::PROCESSED_QUESTIONS_FILE);
    if (kept) {
        QCOMPARE(copies.size(), 1);
        const QString copy = file(copies.front());
        // The copy must have the old content byte for byte, and the original path must be free
        // again, so a later save cannot overwrite what was there.
        QCOMPARE(read_bytes(copy), content);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(log.contains(
            QStringLiteral("- WARNING - Unreadable file %1 kept as %2. Starting a new file.")
                .arg(path, copy)));
        QCOMPARE(status.messages,
                 QStringList{QStringLiteral("Could not read processed_questions.json: it was kept "
                                            "as %1 and a new file was started.")
                                 .arg(copy)});
    } else {
        QCOMPARE(copies, QStringList());
        QCOMPARE(status.messages, QStringList());
        if (rewritten) {
            // The migrated form is on disk already when the load returns; no separate save is
            // needed.
            QCOMPARE(read_json(path), entries);
        } else {
            // In the rows that neither move nor rewrite, loading leaves the disk alone: a missing
            // file is not created, and an existing one keeps its bytes.
            QCOMPARE(QFileInfo::exists(path), present);
            QCOMPARE(read_bytes(path), content);
        }
    }
}

// The bound of ten applies to the file, not to what the load returns. All 40 addresses must be
// known in memory, or questions handled before would count as new.
void TestHistoryFiles::migration_keeps_every_address_in_memory() {
    Json addresses = Json::array();
    for (int i = 1; i <= 40; ++i) {
        addresses.push_back("/questions/q-" + std::to_string(i));
    }
    const QString path = file("p.json");
    write_bytes(path, QByteArray::fromStdString(addresses.dump()));
    const auto store = browser::load_processed_question_data(path);
    QCOMPARE(store.seen_ids.size(), 40);
    QCOMPARE(store.entries.size(), size_t(40));
    QCOMPARE(store.entries.begin().key(), std::string("1"));
    // All share one time stamp, so the file keeps the first ten in order (enough entries that an
    // unstable sort would show).
    QCOMPARE(keys(read_json(path)),
             (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

void TestHistoryFiles::large_file_loads_every_entry_in_order() {
    // Wide enough for the parser's key index; a repeated key keeps its first place.
    QByteArray text = "{";
    // 7919 and 5000 have no common factor, so i * 7919 % 5000 gives each number from 0 to 4999
    // exactly once, in scattered order: 0, 2919, 838 and so on. Order in the file can then be told
    // apart from sorted order.
    for (int i = 0; i < 5000; ++i) {
        text += "\"" + QByteArray::number((i * 7919) % 5000) + "\": {\"url\": \"u" +
                QByteArray::number(i) + "\"},";
    }
    // Repeats key 17 with another value and also closes the object after the loop's trailing
    // comma. The count therefore stays at 5000, not 5001.
    text += "\"17\": {\"url\": \"last\"}}";
    const QString path = file("p.json");
    write_bytes(path, text);
    auto store = browser::load_processed_question_data(path);
    QCOMPARE(store.seen_ids.size(), 5000);
    QCOMPARE(store.entries.size(), size_t(5000));
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        expected << QString::number((i * 7919) % 5000);
    }
    // The repeated key must not have moved to the end: the order is that of the first appearances.
    QCOMPARE(keys(store.entries), expected);
    QCOMPARE(store.entries["17"]["url"], Json("last"));
    QCOMPARE(store.entries["0"]["url"], Json("u0"));

    // Records on top of a loaded store: new ones at the end, a known one in its place.
    store.record("new", rejection("n", NOW));
    // The store has to recognise a key that came from the file, not from an earlier record(). If
    // it did not, this would append a second 17 and the size would be 5002.
    store.record("17", rejection("again", NOW));
    QCOMPARE(store.entries.size(), size_t(5001));
    QCOMPARE(keys(store.entries).back(), QString("new"));
    QCOMPARE(keys(store.entries).indexOf("17"), expected.indexOf("17"));
    QCOMPARE(store.entries["17"]["title"], Json("again"));
}

// Recording "a" again changes its value but not its place before "b". The empty identifier is a
// key like the others: it is stored once, replaced on the second record, and counted as seen.
void TestHistoryFiles::record_replaces_an_entry_in_its_place() {
    browser::ProcessedQuestionStore store;
    store.record("a", rejection("first", NOW));
    store.record("b", rejection("second", NOW));
    store.record("a", rejection("third", NOW));
    store.record("", rejection("no id", NOW));
    store.record("", rejection("no id again", NOW));
    QCOMPARE(keys(store.entries), (QStringList{"a", "b", ""}));
    QCOMPARE(store.entries["a"]["title"], Json("third"));
    QCOMPARE(store.entries[""]["title"], Json("no id again"));
    QCOMPARE(sorted(store.seen_ids), (QStringList{"", "a", "b"}));
}

void TestHistoryFiles::store_keeps_the_newest_as_it_changes_data() {
    // On top of entries "0".."11" stamped at seconds 10..21 (the file keeps "11".."2"), steps
    // "id@second" recorded through the store, or "!id@second" written into the dictionary
    // behind its back; then the keys the file keeps, newest first.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("kept");
    // Appends the numbers from top down to bottom to the given front, so newest_from({"n"}, 11, 3)
    // stands for n, 11, 10 and so on to 3, ten keys in all.
    const auto newest_from = [](QStringList front, int top, int bottom) {
        for (int i = top; i >= bottom; --i) {
            front << QString::number(i);
        }
        return front;
    };
    QTest::newRow("nothing more") << QStringList{} << newest_from({}, 11, 2);
    QTest::newRow("new entry is the newest") << QStringList{"n@30"} << newest_from({"n"}, 11, 3);
    // Second 01 lies before second 12, the stamp of the oldest kept entry "2", so the file does
    // not change although the store now has thirteen entries.
    QTest::newRow("new entry older than all kept") << QStringList{"n@01"} << newest_from({}, 11, 2);
    // Entry 5 moves to the front, but the same ten keys stay, because the entry it replaces was
    // among them.
    QTest::newRow("kept entry replaced by a newer one")
        << QStringList{"5@40"} << QStringList{"5", "11", "10", "9", "8", "7", "6", "4", "3", "2"};
    // Entry 11 falls from the newest to the oldest. That frees a place for entry 1 at second 11,
    // which had not been kept, so remembering just the ten kept entries is not enough.
    QTest::newRow("kept entry replaced by an older one lets an unkept one in")
        << QStringList{"11@00"} << newest_from({}, 10, 1);
    QTest::newRow("unkept entry replaced by a newer one")
        << QStringList{"0@50"} << newest_from({"0"}, 11, 3);
    // Entry 5 has second 15 as well. n was added later and so comes after it, and entry 2 drops
    // out to make room.
    QTest::newRow("equal time: the later key goes after")
        << QStringList{"n@15"} << QStringList{"11", "10", "9", "8", "7", "6", "5", "n", "4", "3"};
    // Entry 1 now shares second 21 with entry 11. A replaced entry keeps its original place in the
    // dictionary, which is before 11, so it comes first in the file.
    QTest::newRow("equal time: the earlier key goes first")
        << QStringList{"1@21"} << newest_from({"1"}, 11, 3);
    // At the end 3 has second 36, b 35, 10 down to 4 the seconds 20 to 14, and 2 second 12. The
    // others are older: 1 at 11, 0 at 10, 11 at 05 and a at 02.
    QTest::newRow("several steps")
        << QStringList{"a@35", "11@05", "b@35", "a@02", "3@36"}
        << QStringList{"3", "b", "10", "9", "8", "7", "6", "5", "4", "2"};
    // The entry is put into the public dictionary without record(), so the save has to notice that
    // its own bookkeeping no longer matches.
    QTest::newRow("written behind the store's back")
        << QStringList{"!late@59"} << newest_from({"late"}, 11, 3);
    QTest::newRow("recorded after a write behind its back")
        << QStringList{"!late@59", "x@58"} << newest_from({"late", "x"}, 11, 4);
}

void TestHistoryFiles::store_keeps_the_newest_as_it_changes() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, kept);
    const auto stamp = [](int second) {
        return QStringLiteral("2026-01-01T12:00:%1+00:00").arg(second, 2, 10, QLatin1Char('0'));
    };
    // Runs the steps twice, on a store filled by record() and on one loaded from a file, since
    // both must end up with the same order.
    for (const bool loaded : {false, true}) {
        browser::ProcessedQuestionStore store;
        for (int i = 0; i < 12; ++i) {
            store.record(QString::number(i),
                         rejection(QStringLiteral("t%1").arg(i), stamp(10 + i)));
        }
        if (loaded) {
            const QString start = file("start.json");
            // The dictionary is dumped raw. Saving it would keep ten of the twelve entries, and
            // rows that need entry 0 or 1 would start from the wrong store.
            write_bytes(start, QByteArray::fromStdString(store.entries.dump()));
            store = browser::load_processed_question_data(start);
        }
        // The title expected for each identifier after the last step, for the entries the file
        // leaves out as well.
        QHash<QString, QString> titles;
        for (int i = 0; i < 12; ++i) {
            titles[QString::number(i)] = QStringLiteral("t%1").arg(i);
        }
        for (int i = 0; i < steps.size(); ++i) {
            QString step = steps[i];
            const bool behind = step.startsWith('!');
            const QStringList parts = step.mid(behind ? 1 : 0).split('@');
            const QString title = QStringLiteral("step %1").arg(i);
            Json entry = rejection(title, stamp(parts[1].toInt()));
            // Both ways of changing the store get the same kind of entry; they differ in whether
            // the store is told about it.
            if (behind) {
                store.entries[parts[0].toStdString()] = entry;
            } else {
                store.record(parts[0], entry);
            }
            titles[parts[0]] = title;
        }
        const QString path = file("store.json");
        QVERIFY(browser::save_processed_question_data(store, path));
        QCOMPARE(keys(read_json(path)), kept);
        // The same as the full pass over the dictionary writes.
        const QString full = file("full.json");
        // This overload takes the plain dictionary and has no store to rely on, so it serves as
        // the reference for the quicker way.
        QVERIFY(browser::save_processed_question_data(store.entries, full));
        QCOMPARE(read_json(path), read_json(full));
        // Look-ups through the index find every entry's latest version, and nothing else.
        for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
            const Json* found = store.find(it.key());
            QVERIFY2(found != nullptr, qPrintable(it.key()));
            QCOMPARE((*found)["title"], Json(it.value().toStdString()));
        }
        QCOMPARE(store.find("absent"), nullptr);
        // No row records an empty identifier, so here it must be reported as absent, although it
        // would be a valid key.
        QCOMPARE(store.find(""), nullptr);
    }
}

void TestHistoryFiles::clear() {
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    write_bytes(path, "{}");
    LogCapture log;
    QVERIFY(browser::clear_processed_questions(path));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(log.contains("- INFO - Cleared " + path));

    log.clear();
    // Clearing a file that is not there counts as success and logs nothing.
    QVERIFY(browser::clear_processed_questions(path));
    QVERIFY(log.records().isEmpty());

    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    // A folder stands where the file should be and cannot be removed as one, which gives a failure
    // that does not depend on access rights.
    QVERIFY(!browser::clear_processed_questions(file("folder")));
    QVERIFY(log.contains("- ERROR - Error clearing " + file("folder") + ": "));
}

void TestHistoryFiles::messaged_clients_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    // The unusable old file is kept aside and a new array started.
    QTest::addColumn<bool>("kept");
    QTest::newRow("missing folders")
        << "a/b/messaged_clients.json" << false << QByteArray() << 1 << false;
    // Zero bytes are taken as a log without records, so there is nothing to keep aside. A file
    // with just a newline, further down, is not empty and does count as unreadable.
    QTest::newRow("zero bytes") << "m.json" << true << QByteArray() << 1 << false;
    QTest::newRow("existing log") << "m.json" << true
                                  << QByteArray(
                                         "[{\"timestamp\": \"old\"}, {\"timestamp\": \"older\"}]")
                                  << 3 << false;
    QTest::newRow("invalid JSON") << "m.json" << true << QByteArray("[{\"timestamp\": ") << 1
                                  << true;
    // Valid JSON, but an object where an array is needed: a record cannot be appended to it, so it
    // is moved aside like broken text.
    QTest::newRow("object") << "m.json" << true << QByteArray("{}") << 1 << true;
    QTest::newRow("white space only") << "m.json" << true << QByteArray("\n") << 1 << true;
    QTest::newRow("nested 200 000 deep")
        << "m.json" << true << QByteArray(200000, '[') + QByteArray(200000, ']') << 1 << true;
}

void TestHistoryFiles::messaged_clients() {
    QFETCH(QString, name);
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(bool, kept);
    const QString path = file(name);
    if (present) {
        write_bytes(path, content);
    }
    // The client's name and the amount are both unknown here. The name must still appear in the
    // record, as null, which the comparison with an empty Json checks below.
    const Json record = browser::make_messaged_client_record(QString::fromLatin1(NOW), std::nullopt,
                                                             QStringLiteral("Essay"), std::nullopt,
                                                             BASE + "/questions/essay-1");
    LogCapture log;
    StatusMessages status;
    QVERIFY(browser::save_messaged_client_data(record, path, status.channel()));
    QVERIFY(log.contains("- INFO - Successfully saved messaged client record to " + path));
    const Json records = read_json(path);
    QCOMPARE(records.size(), size_t(count));
    // The new record goes at the end; where old records exist, the oldest stays in front.
    QCOMPARE(records.back(), record);
    QCOMPARE(records.back()["client_name"], Json());
    if (count > 1) {
        QCOMPARE(records.front()["timestamp"], Json("old"));
    }
    // The folder is taken from the path itself, because one row puts the file into subfolders.
    const QFileInfo info(path);
    const QStringList copies = kept_copies(info.absolutePath(), info.fileName());
    if (kept) {
        QCOMPARE(copies.size(), 1);
        const QString copy = info.absolutePath() + '/' + copies.front();
        QCOMPARE(read_bytes(copy), content);
        QVERIFY(log.contains("- WARNING - Unreadable messaged client data in " + path + ": "));
        QVERIFY(log.contains("- WARNING - Unreadable file " + path + " kept as " + copy));
        QCOMPARE(status.messages.size(), 1);
        QVERIFY2(status.messages.front().contains(copy), qPrintable(status.messages.front()));
    } else {
        QCOMPARE(copies, QStringList());
        QCOMPARE(status.messages, QStringList());
    }
}

// The counterpart of saved_file_bytes() for the other file: an array with the same indent and
// escapes, this time with name and amount given. 25.5 is written as a number, not as text.
void TestHistoryFiles::messaged_client_file_bytes() {
    const QString path = file(browser::MESSAGED_CLIENTS_FILE);
    const Json record = browser::make_messaged_client_record(
        QString::fromLatin1(NOW), QStringLiteral("Zo\u00eb \U0001F600"),
        QStringLiteral("Caf\u00e9 essay"), 25.5, BASE + "/questions/essay-1");
    QVERIFY(browser::save_messaged_client_data(record, path));
    QCOMPARE(read_bytes(path),
             QByteArray("[\n"
                        "    {\n"
                        "        \"timestamp\": \"2026-01-01T12:00:00+00:00\",\n"
                        "        \"client_name\": \"Zo\\u00eb \\ud83d\\ude00\",\n"
                        "        \"question_title\": \"Caf\\u00e9 essay\",\n"
                        "        \"amount\": 25.5,\n"
                        "        \"url\": \"https://www.quillory.com/questions/essay-1\"\n"
                        "    }\n"
                        "]"));
}

void TestHistoryFiles::later_records_are_saved_after_an_unreadable_file() {
    const QString clients = file(browser::MESSAGED_CLIENTS_FILE);
    const QByteArray corrupt = "[{\"timestamp\": \"2026-01-01T11:00:00+00:00\", \"client_na";
    write_bytes(clients, corrupt);
    StatusMessages status;
    // The first save finds the broken file and moves it aside; the second and third find the new
    // array and append to it. That is why there are three records but just one copy and one status
    // message.
    for (int i = 1; i <= 3; ++i) {
        const Json record = browser::make_messaged_client_record(
            QString::fromLatin1(NOW), QStringLiteral("Client %1").arg(i), "Essay", 10.0 * i,
            BASE + "/questions/essay-" + QString::number(i));
        QVERIFY(browser::save_messaged_client_data(record, clients, status.channel()));
    }
    const Json records = read_json(clients);
    QCOMPARE(records.size(), size_t(3));
    QCOMPARE(records[2]["client_name"], Json("Client 3"));
    const QStringList copies = kept_copies(dir_->path(), browser::MESSAGED_CLIENTS_FILE);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(read_bytes(file(copies.front())), corrupt);
    QCOMPARE(status.messages.size(), 1);

    // The processed questions: the next save starts the new file, the kept copy stays.
    const QString processed = file(browser::PROCESSED_QUESTIONS_FILE);
    write_bytes(processed, "{\"1\": ");
    auto store = browser::load_processed_question_data(processed, status.channel());
    QCOMPARE(store.entries, Json::object());
    store.record("2", rejection("later", NOW));
    QVERIFY(browser::save_processed_question_data(store.entries, processed));
    QCOMPARE(keys(read_json(processed)), QStringList{"2"});
    const QStringList processed_copies =
        kept_copies(dir_->path(), browser::PROCESSED_QUESTIONS_FILE);
    QCOMPARE(processed_copies.size(), 1);
    QCOMPARE(read_bytes(file(processed_copies.front())), QByteArray("{\"1\": "));
    // One message for each of the two files. The save after the failed load adds none, because the
    // broken file was already out of the way.
    QCOMPARE(status.messages.size(), 2);
}

void TestHistoryFiles::disk_fault_keeps_the_old_file_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<QString>("system_error");
    // Named values, so that the rows below do not read as bare true and false.
    const bool full = false;
    const bool read_only = true;
    QTest::newRow("processed questions, full disk")
        << QString(browser::PROCESSED_QUESTIONS_FILE) << full << "No space left on device";
    QTest::newRow("messaged clients, full disk")
        << QString(browser::MESSAGED_CLIENTS_FILE) << full << "No space left on device";
    QTest::newRow("processed questions, read-only disk")
        << QString(browser::PROCESSED_QUESTIONS_FILE) << read_only << "Read-only file system";
    QTest::newRow("messaged clients, read-only disk")
        << QString(browser::MESSAGED_CLIENTS_FILE) << read_only << "Read-only file system";
}

// A real small disk in this binary's own mount namespace: every write fails the way the system
// fails it, and the old file must stay byte for byte.
void TestHistoryFiles::disk_fault_keeps_the_old_file() {
    QFETCH(QString, name);
    QFETCH(bool, read_only);
    QFETCH(QString, system_error);
    if (!app_test::private_mounts_entered()) {
        QSKIP("Cannot create a private mount namespace here (needs root): no small tmpfs");
    }
    const QString folder = file("disk");
    app_test::SmallDisk disk(folder);
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));

    const QString path = folder + '/' + name;
    // The file's name decides which save function runs, so one test body serves both files.
    const bool processed = name == browser::PROCESSED_QUESTIONS_FILE;
    const Json record = browser::make_messaged_client_record(
        QString::fromLatin1(NOW), QStringLiteral("Zo\u00eb"), "Essay", 25.5, BASE + "/q/1");
    Json data = Json::object();
    // Captures by reference, so the second call writes data with the entry added in between. For
    // the clients, each call appends the same record once more.
    const auto save = [&] {
        return processed ? browser::save_processed_question_data(data, path)
                         : browser::save_messaged_client_data(record, path);
    };
    data["1"] = rejection("first", NOW);
    QVERIFY(save());
    const QByteArray old_bytes = read_bytes(path);
    QVERIFY(!old_bytes.isEmpty());

    if (read_only) {
        const std::string remounted = disk.make_read_only();
        QVERIFY2(remounted.empty(), remounted.c_str());
    } else {
        // Leave no room at all: a small write then fails only at the flush.
        QVERIFY(disk.fill());
    }
    // Hidden files are listed too, so that a temporary copy under a dotted name would show up. The
    // list is taken after the disk was filled, so whatever fills it appears both before and after.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    data["2"] = rejection("second", NOW);
    LogCapture log;
    QVERIFY(!save());
    const QString logged = processed ? "- ERROR - Error saving processed question data to %1: %2"
                                     : "- ERROR - Error saving messaged client data to %1: %2";
    // The log must name the path and the system's own reason, so a full disk can be told from a
    // read-only one.
    QVERIFY2(log.contains(logged.arg(path, system_error)), qPrintable(log.records().join('\n')));
    QVERIFY(!log.contains("Saved "));
    QVERIFY(!log.contains("Successfully saved"));
    QCOMPARE(read_bytes(path), old_bytes);
    // The failed save has to remove what it had begun to write; nothing new may stay in the
    // folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
}

// The writer is killed 20 times while it saves to the same path, and after each kill the file must
// be whole. The next writer starts on the file the last one left.
void TestHistoryFiles::killed_writer_leaves_a_parsable_file() {
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    QSet<QByteArray> contents;
    for (int kill = 0; kill < 20; ++kill) {
        QProcess writer;
        writer.setStandardErrorFile(QProcess::nullDevice());
        writer.start(QStringLiteral(HISTORY_WRITER_PATH), {path});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        // Waits for the writer to report its first save. Before that the file might not exist yet,
        // and a kill would prove nothing. Each wait for output is limited to 30 seconds.
        while (!writer.readAllStandardOutput().contains("ready")) {
            QVERIFY2(writer.waitForReadyRead(30000), "the writer never reported its first save");
        }
        // A random delay from 2 up to almost 60 milliseconds, so that the kills hit different
        // stages of writing and renaming.
        QThread::usleep(QRandomGenerator::global()->bounded(2000, 60000));
        writer.kill();
        QVERIFY(writer.waitForFinished());
        // A normal exit would mean that the writer had ended by itself and was not interrupted at
        // all.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray bytes = read_bytes(path);
        Json content;
        // Parsed here and not through read_json(), so that a broken file gives a failure naming
        // the kill instead of an uncaught exception.
        try {
            content = Json::parse(bytes.constBegin(), bytes.constEnd());
        } catch (const std::exception& error) {
            QFAIL(qPrintable(
                QStringLiteral("kill %1 left an unreadable file: %2").arg(kill).arg(error.what())));
        }
        QVERIFY(content.is_object());
        // At least one entry, since the first save was complete before the kill, and at most the
        // ten that a save keeps.
        QVERIFY(content.size() >= 1 && content.size() <= 10);
        for (const auto& entry : content) {
            QVERIFY(entry.is_object() && entry["title"].is_string());
        }
        contents.insert(bytes);
    }
    // Reported but not checked: how many distinct contents turn up depends on timing. A low number
    // hints that the kills hit the same state again and again.
    qInfo("%d different file contents seen after 20 kills", contents.size());
}

QBB_TEST_GUILESS_MAIN(TestHistoryFiles)
#include "tst_history_files.moc"
