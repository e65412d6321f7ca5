#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>

#include "async/pacing.h"
#include "browser/history_files.h"
#include "browser/testing/log_capture.h"

using Json = nlohmann::ordered_json;
using browser::testing::LogCapture;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

// The fake clock's moment as the files write it.
const char NOW[] = "2026-01-01T12:00:00+00:00";
const QString BASE = QStringLiteral("https://www.quillory.com");

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

Json read_json(const QString& path) {
    const QByteArray bytes = read_bytes(path);
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

QStringList sorted(const QSet<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

QStringList keys(const Json& object) {
    QStringList list;
    for (auto it = object.begin(); it != object.end(); ++it) {
        list.append(QString::fromStdString(it.key()));
    }
    return list;
}

bool is_ascii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Json rejection(const QString& title, const QString& timestamp) {
    return browser::make_listing_rejection_entry(
        title, BASE + "/questions/q-1", "budget_too_low_listing ($1.00 < $10.00)", timestamp);
}

}  // namespace

class TestHistoryFiles : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void timestamps_data();
    void timestamps();
    void savedFileBytes();
    void saveKeepsTheTenNewest();
    void saveKeepsDictionaryOrderWithinTheBound();
    void unicodeRoundTrip();
    void saveFailureIsLogged();
    void load_data();
    void load();
    void migrationKeepsEveryAddressInMemory();
    void clear();
    void messagedClients_data();
    void messagedClients();
    void messagedClientFileBytes();
    void killedWriterLeavesAParsableFile();

  private:
    QString file(const QString& name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    async::FakePacing fake_;
    std::unique_ptr<async::PacingOverride> clock_;
};

void TestHistoryFiles::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    clock_.reset();
    clock_ = std::make_unique<async::PacingOverride>(fake_);
}

void TestHistoryFiles::timestamps_data() {
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole second") << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC)
                                  << "2025-03-01T14:05:09+00:00";
    QTest::newRow("milliseconds") << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC)
                                  << "2025-03-01T14:05:09.123000+00:00";
    QTest::newRow("other offset") << QDateTime(QDate(2025, 3, 1), QTime(1, 0, 0, 7),
                                               Qt::OffsetFromUTC, 2 * 3600)
                                  << "2025-02-28T23:00:00.007000+00:00";
}

void TestHistoryFiles::timestamps() {
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(browser::iso_timestamp(moment), expected);
}

void TestHistoryFiles::savedFileBytes() {
    Json data = Json::object();
    data["123"] = browser::make_processed_entry(
        QStringLiteral("Caf\u00e9 \u2615 \U0001F600"), BASE + "/questions/caf-123",
        QStringLiteral("bid_placed"), QString::fromLatin1(NOW), true, false, false,
        QStringLiteral("not_attempted"));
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

void TestHistoryFiles::saveKeepsTheTenNewest() {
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
            entry.erase("timestamp");
        }
        data[std::to_string(i)] = entry;
    }
    const Json before = data;
    const QString path = file("p.json");
    LogCapture log;
    QVERIFY(browser::save_processed_question_data(data, path));
    QCOMPARE(keys(read_json(path)),
             (QStringList{"7", "1", "9", "4", "5", "0", "10", "8", "6", "2"}));
    QCOMPARE(read_json(path)["4"], data["4"]);
    QCOMPARE(data, before);
    QCOMPARE(data.size(), size_t(11));
    QVERIFY(log.contains("Processed data (11) exceeds max entries (10). Pruning..."));
    QVERIFY(log.contains("Pruned processed data to 10 entries."));
    QVERIFY(log.contains("Saved 10 processed question data entries to " + path));

    // The bound is the caller's.
    QVERIFY(browser::save_processed_question_data(data, path, 3));
    QCOMPARE(keys(read_json(path)), (QStringList{"7", "1", "9"}));
}

void TestHistoryFiles::saveKeepsDictionaryOrderWithinTheBound() {
    Json data = Json::object();
    for (const char* id : {"30", "10", "20"}) {
        data[id] = rejection(id, QStringLiteral("2026-01-01T12:00:%1+00:00").arg(id));
    }
    const QString path = file("p.json");
    QVERIFY(browser::save_processed_question_data(data, path));
    QCOMPARE(read_json(path), data);
    QCOMPARE(keys(read_json(path)), (QStringList{"30", "10", "20"}));
}

void TestHistoryFiles::unicodeRoundTrip() {
    Json data = Json::object();
    data["1"] = rejection(QStringLiteral("\u00c4rger \u00fcber \u00dfo \u4e2d\u6587"), NOW);
    data["\u0661\u0662"] = rejection(QStringLiteral("\U0001F4DA \U0001D11E \u200b\t\"\\ /"), NOW);
    const QString path = file("p.json");
    QVERIFY(browser::save_processed_question_data(data, path));
    const QByteArray bytes = read_bytes(path);
    QVERIFY(is_ascii(bytes));
    QVERIFY(bytes.contains("\\ud83d\\udcda \\ud834\\udd1e \\u200b\\t\\\"\\\\ /"));
    const auto store = browser::load_processed_question_data(path);
    QCOMPARE(store.entries, data);
    QCOMPARE(sorted(store.seen_ids), (QStringList{"1", "\u0661\u0662"}));
}

void TestHistoryFiles::saveFailureIsLogged() {
    const QString path = file("missing/p.json");
    LogCapture log;
    QVERIFY(!browser::save_processed_question_data(Json{{"1", rejection("a", NOW)}}, path));
    QVERIFY(log.contains("- ERROR - Error saving processed question data to " + path + ": "));
    QVERIFY(!QFileInfo::exists(file("missing")));
}

void TestHistoryFiles::load_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<Json>("entries");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("rewritten");

    const auto migrated = [](const QString& url) {
        return browser::make_migrated_entry(url, QString::fromLatin1(NOW));
    };
    Json three = Json::object();
    // A repeated identifier keeps its first place and its last address.
    three["123"] = migrated("/questions/essay-help-123/");
    three["456"] = migrated(BASE + "/questions/other-456?ref=x");
    three["some-title"] = migrated("questions/some-title");
    QTest::newRow("old array")
        << true
        << QByteArray(
               "[\"https://www.quillory.com/questions/essay-help-123\",\n"
               " \"https://www.quillory.com/questions/other-456?ref=x\", 7, null,\n"
               " \"questions/some-title\", \"/questions/essay-help-123/\"]")
        << QStringList{"123", "456", "some-title"} << three
        << "- WARNING - Old list format in %1. Migrating." << true;
    QTest::newRow("old array without addresses")
        << true << QByteArray("[1, {}]") << QStringList{} << Json::object()
        << "Old list format in %1. Migrating." << false;

    Json kept = Json::object();
    kept["1"] = {{"url", "u1"}};
    kept["3"] = {{"url", "u3"}, {"extra", {1, 2}}};
    QTest::newRow("object with a text value")
        << true
        << QByteArray(
               "{\"1\": {\"url\": \"u1\"}, \"2\": \"oops\", \"3\": {\"url\": \"u3\", \"extra\": "
               "[1, 2]}}")
        << QStringList{"1", "3"} << kept << "- WARNING - Corrupted data for ID 2 in %1. Removing."
        << false;
    QTest::newRow("number") << true << QByteArray("42") << QStringList{} << Json::object()
                            << "- ERROR - Unknown format in %1. Starting fresh." << false;
    QTest::newRow("text") << true << QByteArray("\"x\"") << QStringList{} << Json::object()
                          << "Unknown format in %1. Starting fresh." << false;
    QTest::newRow("invalid JSON") << true << QByteArray("{\"1\": {\"url\": ") << QStringList{}
                                  << Json::object()
                                  << "- ERROR - Error loading processed data from %1: " << false;
    QTest::newRow("empty file") << true << QByteArray() << QStringList{} << Json::object()
                                << "Error loading processed data from %1: " << false;
    QTest::newRow("missing file") << false << QByteArray() << QStringList{} << Json::object()
                                  << "No processed questions file at %1. Starting fresh." << false;
}

void TestHistoryFiles::load() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, ids);
    QFETCH(Json, entries);
    QFETCH(QString, logged);
    QFETCH(bool, rewritten);
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    if (present) {
        write_bytes(path, content);
    }
    LogCapture log;
    const auto store = browser::load_processed_question_data(path);
    QCOMPARE(sorted(store.seen_ids), ids);
    QCOMPARE(store.entries, entries);
    QVERIFY2(log.contains(logged.arg(path)), qPrintable(log.records().join('\n')));
    if (rewritten) {
        QCOMPARE(read_json(path), entries);
    } else {
        QCOMPARE(QFileInfo::exists(path), present);
        QCOMPARE(read_bytes(path), content);
    }
}

void TestHistoryFiles::migrationKeepsEveryAddressInMemory() {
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

void TestHistoryFiles::clear() {
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    write_bytes(path, "{}");
    LogCapture log;
    QVERIFY(browser::clear_processed_questions(path));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(log.contains("- INFO - Cleared " + path));

    log.clear();
    QVERIFY(browser::clear_processed_questions(path));
    QVERIFY(log.records().isEmpty());

    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(!browser::clear_processed_questions(file("folder")));
    QVERIFY(log.contains("- ERROR - Error clearing " + file("folder") + ": "));
}

void TestHistoryFiles::messagedClients_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("count");
    QTest::newRow("missing folders")
        << "a/b/messaged_clients.json" << false << QByteArray() << true << 1;
    QTest::newRow("zero bytes") << "m.json" << true << QByteArray() << true << 1;
    QTest::newRow("existing log") << "m.json" << true
                                  << QByteArray(
                                         "[{\"timestamp\": \"old\"}, {\"timestamp\": \"older\"}]")
                                  << true << 3;
    QTest::newRow("invalid JSON") << "m.json" << true << QByteArray("[{\"timestamp\": ") << false
                                  << 0;
    QTest::newRow("object") << "m.json" << true << QByteArray("{}") << false << 0;
    QTest::newRow("white space only") << "m.json" << true << QByteArray("\n") << false << 0;
}

void TestHistoryFiles::messagedClients() {
    QFETCH(QString, name);
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(bool, stored);
    QFETCH(int, count);
    const QString path = file(name);
    if (present) {
        write_bytes(path, content);
    }
    const Json record = browser::make_messaged_client_record(QString::fromLatin1(NOW), std::nullopt,
                                                             QStringLiteral("Essay"), std::nullopt,
                                                             BASE + "/questions/essay-1");
    LogCapture log;
    QCOMPARE(browser::save_messaged_client_data(record, path), stored);
    if (stored) {
        QVERIFY(log.contains("- INFO - Successfully saved messaged client record to " + path));
        const Json records = read_json(path);
        QCOMPARE(records.size(), size_t(count));
        QCOMPARE(records.back(), record);
        QCOMPARE(records.back()["client_name"], Json());
        if (count > 1) {
            QCOMPARE(records.front()["timestamp"], Json("old"));
        }
    } else {
        QVERIFY(log.contains("- ERROR - Error saving messaged client data to " + path + ": "));
        QCOMPARE(read_bytes(path), content);
    }
}

void TestHistoryFiles::messagedClientFileBytes() {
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

void TestHistoryFiles::killedWriterLeavesAParsableFile() {
    const QString path = file(browser::PROCESSED_QUESTIONS_FILE);
    QSet<QByteArray> contents;
    for (int kill = 0; kill < 20; ++kill) {
        QProcess writer;
        writer.setStandardErrorFile(QProcess::nullDevice());
        writer.start(QStringLiteral(HISTORY_WRITER_PATH), {path});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        while (!writer.readAllStandardOutput().contains("ready")) {
            QVERIFY2(writer.waitForReadyRead(30000), "the writer never reported its first save");
        }
        QThread::usleep(QRandomGenerator::global()->bounded(2000, 60000));
        writer.kill();
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray bytes = read_bytes(path);
        Json content;
        try {
            content = Json::parse(bytes.constBegin(), bytes.constEnd());
        } catch (const std::exception& error) {
            QFAIL(qPrintable(
                QStringLiteral("kill %1 left an unreadable file: %2").arg(kill).arg(error.what())));
        }
        QVERIFY(content.is_object());
        QVERIFY(content.size() >= 1 && content.size() <= 10);
        for (const auto& entry : content) {
            QVERIFY(entry.is_object() && entry["title"].is_string());
        }
        contents.insert(bytes);
    }
    qInfo("%d different file contents seen after 20 kills", int(contents.size()));
}

QTEST_GUILESS_MAIN(TestHistoryFiles)
#include "tst_history_files.moc"
