// The clients log tab. Runs in the Asia/Kolkata zone (UTC+05:30, set by the test's CMake entry),
// so local times differ from UTC by a known offset.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <system_error>

#include "async/pacing.h"
#include "common/prompt_recorder.h"
#include "common/test_main.h"
#include "platform/testing/atomic_file_fault.h"
#include "ui/tabs/clients_log_tab.h"

using ui::ClientsLogTab;
using ui::NumericTableWidgetItem;
using Json = nlohmann::ordered_json;

// Drives a real ClientsLogTab through its widgets and checks the table rows, the log lines and the
// bytes of messaged_clients.json that result. Qt Test calls init before and cleanup after each
// test function and each of its data rows, so a case starts with an empty temporary folder, a fake
// clock set to NOW and a new tab. The tab reports back through callbacks that fill log_, prompts_
// and opened_, which the tests read right after acting. File tests call write_file, then set
// auto-clear, then load, because old records are dropped during the load. A slot ending in _data
// supplies the rows for the slot of the same name without that ending.
class TestClientsLogTab : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void table_layout();
    void load_shows_newest_first_in_local_time();
    void load_follows_summer_time_changes();
    void cells_of_one_record_data();
    void cells_of_one_record();
    void bad_record_is_skipped_and_the_others_stay();
    void live_event_takes_its_place_in_the_sort_order();
    void amount_column_sorts_by_value_and_links_follow_their_rows();
    void numeric_item_order_data();
    void numeric_item_order();
    void link_opens_only_web_addresses_data();
    void link_opens_only_web_addresses();
    void link_acts_like_a_push_button();

    void interval_hours_data();
    void interval_hours();
    void unknown_interval_keeps_current();
    void auto_clear_drops_by_age_data();
    void auto_clear_drops_by_age();
    void auto_clear_rewrite_keeps_records_intact();
    void failed_auto_clear_rewrite_keeps_the_file();
    void unticked_auto_clear_never_drops();

    void missing_file_leaves_table_empty();
    void load_failures_data();
    void load_failures();
    void unreadable_file_is_a_load_failure();

    void clear_answered_no_changes_nothing();
    void clear_answered_yes_empties_table_and_deletes_file();
    void clear_without_file_logs_nothing();
    void clear_failure_to_delete_is_logged();

  private:
    // The tab is given the folder dir_ and picks the file name itself, so the name here must stay
    // the same as the one the tab uses.
    QString file_path() const { return dir_->filePath("messaged_clients.json"); }
    void write_file(const QByteArray& content);
    QByteArray read_file() const;
    // The item is used without a null check, so the row must exist and its cell must hold an item,
    // even when its text is empty as in the link column.
    QString cell(int row, int column) const {
        return tab_->messaged_clients_table->item(row, column)->text();
    }
    QStringList column(int column) const;
    // A click on the "Link" button of a row, where the button is drawn.
    void click_link(int row);

    // The callbacks given to tab_ write to log_, prompts_ and opened_, which are declared after it
    // and so are destroyed before it. That is no problem because cleanup has already reset tab_ by
    // the time the fixture is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<async::FakePacing> pacing_;
    std::unique_ptr<async::PacingOverride> pacing_override_;
    std::unique_ptr<ClientsLogTab> tab_;
    QStringList log_;
    PromptRecorder prompts_;
    QList<QUrl> opened_;
};

namespace {

// The fake clock: 2026-01-01 12:00:00 UTC.
const QDateTime NOW(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Builds a record in the shape used by the file and by live events. The JSON type keeps keys in
// insertion order, so the order of these assignments is also the order in the written file, and
// byte comparisons depend on it.
Json record(const QString& timestamp, const QString& client, double amount,
            const QString& url = "https://www.quillory.com/question/1") {
    Json r = Json::object();
    r["timestamp"] = timestamp.toStdString();
    r["client_name"] = client.toStdString();
    r["question_title"] = "Title of " + client.toStdString();
    r["amount"] = amount;
    r["url"] = url.toStdString();
    return r;
}

// Gives the UTC time that many seconds before NOW: 60 gives 2026-01-01T11:59:00+00:00, and a
// negative count gives a future time, so -3600 gives 13:00:00. Qt ends a UTC time with "Z", which
// is replaced to get the numeric offset form.
QString iso_before_now(qint64 seconds) {
    return NOW.addSecs(-seconds).toString(Qt::ISODate).replace("Z", "+00:00");
}

// Uses the 4-space indent that the tab uses when it rewrites the file, so the result can be
// compared with the file byte for byte. Non-ASCII text is not escaped here, so a test with such
// names has to call dump with its own arguments.
QByteArray dumped(const Json& value) {
    return QByteArray::fromStdString(value.dump(4));
}

}  // namespace

// The clock override is in place before the tab is built, so the tab cannot see the real time at
// any point. Recorded state is emptied first because the same fixture object serves all the tests
// in turn.
void TestClientsLogTab::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    pacing_ = std::make_unique<async::FakePacing>(NOW);
    pacing_override_ = std::make_unique<async::PacingOverride>(*pacing_);
    log_.clear();
    // Assigning a fresh recorder drops both the recorded prompts and the answer that an earlier
    // test chose.
    prompts_ = {};
    opened_.clear();
    tab_ = std::make_unique<ClientsLogTab>([this](const QString& line) { log_ << line; },
                                           dir_->path());
    // The prompt and URL hooks are replaced before anything is clicked, so no message box blocks
    // the run and no browser is started.
    tab_->prompt = prompts_.function();
    tab_->open_url = [this](const QUrl& url) { opened_ << url; };
    // The tab needs a size and must be shown, because the link and header tests click at positions
    // taken from the laid-out table.
    tab_->resize(900, 600);
    tab_->show();
}

// Taken down in reverse order of creation: the tab goes while the fake clock is still active, the
// override goes before the pacing object it was made from, and the folder is removed last.
void TestClientsLogTab::cleanup() {
    tab_.reset();
    pacing_override_.reset();
    pacing_.reset();
    dir_.reset();
}

// Replaces the whole file, since opening for writing alone truncates it. The data is on disk when
// the helper returns, because the QFile closes as it goes out of scope. The QVERIFY and QCOMPARE
// macros return from this helper, not from the test that called it.
void TestClientsLogTab::write_file(const QByteArray& content) {
    QFile file(file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A missing file and an empty file both give an empty array, so tests that care about deletion ask
// QFile::exists instead.
QByteArray TestClientsLogTab::read_file() const {
    QFile file(file_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads from the top row down. The table widget moves its items when it sorts, so row numbers are
// sorted positions and the list shows the current order.
QStringList TestClientsLogTab::column(int index) const {
    QStringList texts;
    for (int row = 0; row < tab_->messaged_clients_table->rowCount(); ++row) {
        texts << cell(row, index);
    }
    return texts;
}

// The link column has no button widget to click, so the click goes to the table's viewport at the
// centre of the cell, where the delegate receives it. Scrolling comes first, because
// visualItemRect gives viewport coordinates and a cell outside the view could not be hit.
void TestClientsLogTab::click_link(int row) {
    QTableWidget* table = tab_->messaged_clients_table;
    table->scrollToItem(table->item(row, 4));
    const QRect cell = table->visualItemRect(table->item(row, 4));
    QVERIFY(!cell.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

void TestClientsLogTab::table_layout() {
    QTableWidget* table = tab_->messaged_clients_table;
    QCOMPARE(table->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c) {
        headers << table->horizontalHeaderItem(c)->text();
    }
    QCOMPARE(headers,
             (QStringList{"Timestamp", "Client Name", "Question Title", "Amount", "Link"}));
    QVERIFY(table->isSortingEnabled());
    // Column 0 in descending order is the starting sort, and the tests that expect the newest row
    // at the top rely on it.
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 0);
    QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    QStringList intervals;
    for (int i = 0; i < tab_->auto_clear_combo->count(); ++i) {
        intervals << tab_->auto_clear_combo->itemText(i);
    }
    QCOMPARE(intervals, (QStringList{"12 hours", "24 hours", "3 days", "7 days"}));
    QCOMPARE(tab_->auto_clear_combo->currentText(), QStringLiteral("12 hours"));
    QVERIFY(!tab_->enable_auto_clear_check->isChecked());
}

// The file holds the records oldest first and the table shows them the other way round. With the
// +05:30 zone, 10:00:00.123456 UTC becomes 15:30:00, so the fraction is dropped, and "Z" reads the
// same as "+00:00". The file must come through the load unchanged.
void TestClientsLogTab::load_shows_newest_first_in_local_time() {
    Json records = Json::array();
    records.push_back(record("2025-03-01T10:00:00.123456+00:00", "Ann", 10));
    records.push_back(record("2025-03-01T11:00:00Z", "Ben", 20));
    records.push_back(record("2025-03-01T12:00:00+00:00", "Cai", 30));
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();

    QCOMPARE(column(0),
             (QStringList{"2025-03-01 17:30:00", "2025-03-01 16:30:00", "2025-03-01 15:30:00"}));
    QCOMPARE(column(1), (QStringList{"Cai", "Ben", "Ann"}));
    QCOMPARE(log_, QStringList{"DEBUG: Loaded 3 records into Messaged Clients table."});
    QCOMPARE(read_file(), dumped(records));
}

void TestClientsLogTab::load_follows_summer_time_changes() {
    // A zone with summer time: the offset changes in the middle of the log, and records on both
    // sides of each change show their own local time.
    const QByteArray saved_zone = qgetenv("TZ");
    // tzset makes the C library read TZ again, so the new zone takes effect inside the running
    // process.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    Json records = Json::array();
    // In Berlin 00:59:59 UTC on 30 March is 01:59:59 (+1 h) and one second later it is 03:00:00
    // (+2 h). On 26 October 00:59:59 UTC is 02:59:59 (+2 h) and one second later it is 02:00:00
    // (+1 h). The order expected below is that of the shown text, so in October the 02:00:00 rows
    // stand under the 02:59:59 rows although their instant is later.
    for (const char* stamp :
         {"2025-03-30T00:59:59+00:00", "2025-03-30T01:00:00+00:00", "2025-07-01T12:00:00Z",
          "2025-10-26T00:59:59+00:00", "2025-10-26T01:00:00+00:00", "2025-12-01T12:00:00Z"}) {
        records.push_back(record(stamp, "Ann", 1));
    }
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();
    // The same records go in again as live events, so both ways of adding a row must convert the
    // time alike.
    for (const Json& r : records) {
        tab_->add_row_to_messaged_clients_table(r);
    }
    const QStringList shown = column(0);
    // The zone is put back before the comparison, because a failing QCOMPARE returns at once and
    // would leave the later tests running in Berlin time.
    qputenv("TZ", saved_zone);
    tzset();

    // Loaded and live rows alike, newest first (each time twice).
    QCOMPARE(shown,
             (QStringList{"2025-12-01 13:00:00", "2025-12-01 13:00:00", "2025-10-26 02:59:59",
                          "2025-10-26 02:59:59", "2025-10-26 02:00:00", "2025-10-26 02:00:00",
                          "2025-07-01 14:00:00", "2025-07-01 14:00:00", "2025-03-30 03:00:00",
                          "2025-03-30 03:00:00", "2025-03-30 01:59:59", "2025-03-30 01:59:59"}));
}

// Each row pairs a record with the texts of its first four cells. A missing key and a null are
// different cases: a missing client gives "N/A" but a null one an empty cell, while a missing
// amount gives "$0.00" but a null one "N/A".
void TestClientsLogTab::cells_of_one_record_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("cells");
    // The tail shared by the timestamp rows has no braces, so a row can put its own timestamp in
    // front, or leave it out, and then close the object.
    const QByteArray rest = R"("client_name": "Ann", "question_title": "Q", "amount": 5)";
    QTest::newRow("offset +00:00")
        << R"({"timestamp": "2025-03-01T14:05:09.123456+00:00", )" + rest + "}"
        << QStringList{"2025-03-01 19:35:09", "Ann", "Q", "$5.00"};
    QTest::newRow("Z same as +00:00")
        << R"({"timestamp": "2025-03-01T14:05:09.123456Z", )" + rest + "}"
        << QStringList{"2025-03-01 19:35:09", "Ann", "Q", "$5.00"};
    // 23:00 at -02:00 is 01:00 UTC on the next day, and adding 05:30 gives 06:30 on 2 March, so
    // the date changes as well as the time.
    QTest::newRow("other offset") << R"({"timestamp": "2025-03-01T23:00:00-02:00", )" + rest + "}"
                                  << QStringList{"2025-03-02 06:30:00", "Ann", "Q", "$5.00"};
    QTest::newRow("no offset is local already")
        << R"({"timestamp": "2025-03-01T14:05:09", )" + rest + "}"
        << QStringList{"2025-03-01 14:05:09", "Ann", "Q", "$5.00"};
    QTest::newRow("timestamp missing")
        << "{" + rest + "}" << QStringList{"N/A", "Ann", "Q", "$5.00"};
    QTest::newRow("timestamp unreadable")
        << R"({"timestamp": "yesterday", )" + rest + "}" << QStringList{"N/A", "Ann", "Q", "$5.00"};
    QTest::newRow("timestamp not a text")
        << R"({"timestamp": 12, )" + rest + "}" << QStringList{"N/A", "Ann", "Q", "$5.00"};
    QTest::newRow("client and title missing, amount missing")
        << QByteArray(R"({"timestamp": "2025-03-01T00:00:00Z", "type": "messaged_client_event"})")
        << QStringList{"2025-03-01 05:30:00", "N/A", "N/A", "$0.00"};
    QTest::newRow("client null, amount null")
        << QByteArray(
               R"({"timestamp": "2025-03-01T00:00:00Z", "client_name": null, "question_title": "Q", "amount": null})")
        << QStringList{"2025-03-01 05:30:00", "", "Q", "N/A"};
    QTest::newRow("amount text")
        << QByteArray(
               R"({"timestamp": "2025-03-01T00:00:00Z", "client_name": "Ann", "question_title": "Q", "amount": "12"})")
        << QStringList{"2025-03-01 05:30:00", "Ann", "Q", "N/A"};
    QTest::newRow("amount with one decimal")
        << QByteArray(
               R"({"timestamp": "2025-03-01T00:00:00Z", "client_name": "Ann", "question_title": "Q", "amount": 12.5})")
        << QStringList{"2025-03-01 05:30:00", "Ann", "Q", "$12.50"};
    QTest::newRow("amount rounded to cents")
        << QByteArray(
               R"({"timestamp": "2025-03-01T00:00:00Z", "client_name": "\u00c9lise", "question_title": "Q", "amount": 1234.567})")
        << QStringList{"2025-03-01 05:30:00", QString::fromUtf8("Élise"), "Q", "$1234.57"};
}

// Adds the record as a live event, without any file. The empty log at the end shows that odd or
// missing fields are turned into fallback texts and are not reported as errors.
void TestClientsLogTab::cells_of_one_record() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, cells);
    tab_->add_row_to_messaged_clients_table(Json::parse(json.toStdString()));
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 1);
    QStringList shown;
    for (int c = 0; c < 4; ++c) {
        shown << cell(0, c);
    }
    QCOMPARE(shown, cells);
    // Table items are not QObjects, so their type is checked with dynamic_cast, whereas the
    // delegate is one and can use qobject_cast.
    QVERIFY(dynamic_cast<NumericTableWidgetItem*>(tab_->messaged_clients_table->item(0, 3)));
    // The link cell holds no text: its button is drawn by the column's delegate.
    QVERIFY(qobject_cast<ui::LinkButtonDelegate*>(
        tab_->messaged_clients_table->itemDelegateForColumn(4)));
    QVERIFY(cell(0, 4).isEmpty());
    QVERIFY(log_.isEmpty());
}

// The number 5 is not an object, so it costs one error line and no row, and the summary counts the
// two rows added, not the three array entries. This holds while auto-clear is off; with it on,
// such an entry makes the whole load fail, as load_failures shows.
void TestClientsLogTab::bad_record_is_skipped_and_the_others_stay() {
    write_file(R"([{"timestamp": "2025-03-01T10:00:00Z", "client_name": "Ann"}, 5,
                  {"timestamp": "2025-03-01T11:00:00Z", "client_name": "Ben"}])");
    tab_->load_messaged_clients_from_file();
    QCOMPARE(column(1), (QStringList{"Ben", "Ann"}));
    QCOMPARE(log_.size(), 2);
    QVERIFY2(log_[0].startsWith("ERROR: Failed to add row to messaged clients table: "),
             qPrintable(log_[0]));
    QCOMPARE(log_[1], QStringLiteral("DEBUG: Loaded 2 records into Messaged Clients table."));
}

// A live record that is newer than the loaded ones must appear at the top without a reload. Its
// 09:00:00.5 UTC shows as 14:30:00, and the extra "type" key has no effect on the cells.
void TestClientsLogTab::live_event_takes_its_place_in_the_sort_order() {
    Json records = Json::array();
    records.push_back(record("2025-03-01T10:00:00+00:00", "Ann", 10));
    records.push_back(record("2025-03-01T11:00:00+00:00", "Ben", 20));
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();

    Json event =
        record("2025-03-02T09:00:00.5+00:00", "Dee", 45.5, "https://www.quillory.com/question/99");
    event["type"] = "messaged_client_event";
    tab_->add_row_to_messaged_clients_table(event);

    QCOMPARE(tab_->messaged_clients_table->rowCount(), 3);
    QCOMPARE((QStringList{cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3)}),
             (QStringList{"2025-03-02 14:30:00", "Dee", "Title of Dee", "$45.50"}));
    click_link(0);
    QCOMPARE(opened_, QList<QUrl>{QUrl("https://www.quillory.com/question/99")});
    QCOMPARE(column(1), (QStringList{"Dee", "Ben", "Ann"}));
    // Live rows are not written by the tab: the engine has appended them already.
    QCOMPARE(read_file(), dumped(records));
}

// Row i gets the name "Ci" and the address ending in i, so a row's name tells which link belongs
// to it after sorting. The amounts are parsed from JSON text to get an integer, fractions and a
// null in one list.
void TestClientsLogTab::amount_column_sorts_by_value_and_links_follow_their_rows() {
    const QStringList amounts_json{"12", "9.5", "null", "100", "0.75"};
    for (int i = 0; i < amounts_json.size(); ++i) {
        Json r = record(QString("2025-03-01T1%1:00:00Z").arg(i), QString("C%1").arg(i), 0,
                        QString("https://www.quillory.com/question/%1").arg(i));
        r["amount"] = Json::parse(amounts_json[i].toStdString());
        tab_->add_row_to_messaged_clients_table(r);
    }
    QHeaderView* header = tab_->messaged_clients_table->horizontalHeader();
    // The middle of the section is used because a press near its edge would start a column resize
    // instead of a sort.
    const QPoint amount_header(header->sectionViewportPosition(3) + header->sectionSize(3) / 2,
                               header->height() / 2);
    // The first click on a new column sorts it ascending. By value, 0.75 comes before 9.5, 12 and
    // 100, whereas by text "$100.00" would come before "$9.50". The null amount shows "N/A" and
    // goes last.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amount_header);
    QCOMPARE(header->sortIndicatorSection(), 3);
    QCOMPARE(column(3), (QStringList{"$0.75", "$9.50", "$12.00", "$100.00", "N/A"}));

    // Each row's button still opens that row's question.
    for (int row = 0; row < 5; ++row) {
        opened_.clear();
        click_link(row);
        // The name gives the expected address: "C3" without its first letter is "3", so that row
        // must open question/3.
        const QString client = cell(row, 1);
        QCOMPARE(opened_, QList<QUrl>{QUrl("https://www.quillory.com/question/" + client.mid(1))});
    }

    // A second click on the same header reverses the order completely, so "N/A" moves to the top
    // rather than staying at the end.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amount_header);
    QCOMPARE(column(3), (QStringList{"N/A", "$100.00", "$12.00", "$9.50", "$0.75"}));
}

// Covers the three kinds of pair: two amounts compare by number, an amount comes before a text
// that is not an amount, and two such texts compare as text. "$" and "," do not count towards the
// value, so $950.00 is less than $1,200.00.
void TestClientsLogTab::numeric_item_order_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("less");
    QTest::newRow("by value, not by text") << "$9.50"
                                           << "$12.00" << true;
    QTest::newRow("greater") << "$12.00"
                             << "$9.50" << false;
    QTest::newRow("thousands separator") << "$950.00"
                                         << "$1,200.00" << true;
    // Different texts with the same value: neither may be less than the other, as a sort needs a
    // consistent order.
    QTest::newRow("equal") << "$5.00"
                           << "$5" << false;
    QTest::newRow("amount before N/A") << "$1000.00"
                                       << "N/A" << true;
    QTest::newRow("N/A after amount") << "N/A"
                                      << "$0.00" << false;
    QTest::newRow("two texts by text") << "N/A"
                                       << "None" << true;
}

void TestClientsLogTab::numeric_item_order() {
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, less);
    const NumericTableWidgetItem a(left);
    const NumericTableWidgetItem b(right);
    QCOMPARE(a < b, less);
    // The same when the text is set after construction, and against a plain cell.
    NumericTableWidgetItem later(QStringLiteral("$999,999.00"));
    later.setText(left);
    QCOMPARE(later < b, less);
    // The other cell here is a plain item, so the comparison has to work from its text and cannot
    // rely on both sides having the numeric type.
    QCOMPARE(a < QTableWidgetItem(right), less);
}

// An empty url_json means that the record has no "url" key, and an empty opened means that the
// click must open nothing. The http and https addresses go through, while the file and ms-settings
// ones are ignored.
void TestClientsLogTab::link_opens_only_web_addresses_data() {
    QTest::addColumn<QByteArray>("url_json");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << QByteArray(R"("https://www.quillory.com/question/7")")
                           << "https://www.quillory.com/question/7";
    QTest::newRow("http") << QByteArray(R"("http://127.0.0.1:8080/q/1")")
                          << "http://127.0.0.1:8080/q/1";
    QTest::newRow("missing gives #") << QByteArray() << "";
    QTest::newRow("file address") << QByteArray(R"("file:///etc/passwd")") << "";
    QTest::newRow("other scheme") << QByteArray(R"("ms-settings:privacy")") << "";
}

void TestClientsLogTab::link_opens_only_web_addresses() {
    QFETCH(QByteArray, url_json);
    QFETCH(QString, opened);
    Json r = record("2025-03-01T10:00:00Z", "Ann", 1);
    // The helper adds an address by default, so it is removed first and put back when the data row
    // supplies one.
    r.erase("url");
    if (!url_json.isEmpty()) {
        r["url"] = Json::parse(url_json.toStdString());
    }
    tab_->add_row_to_messaged_clients_table(r);
    click_link(0);
    QCOMPARE(opened_, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    // A record without an address still gets a link value, "#", and the click above has shown that
    // this value opens nothing.
    if (url_json.isEmpty()) {
        QCOMPARE(tab_->link_of_row(0), QStringLiteral("#"));
    }
}

// Ben's record is newer, so it is row 0 and Ann's is row 1. That is why Space on row 1 opens
// question/1, the address added first.
void TestClientsLogTab::link_acts_like_a_push_button() {
    tab_->add_row_to_messaged_clients_table(
        record("2025-03-01T10:00:00Z", "Ann", 1, "https://www.quillory.com/question/1"));
    tab_->add_row_to_messaged_clients_table(
        record("2025-03-01T11:00:00Z", "Ben", 2, "https://www.quillory.com/question/2"));
    QTableWidget* table = tab_->messaged_clients_table;
    QWidget* viewport = table->viewport();
    const QPoint top = table->visualItemRect(table->item(0, 4)).center();
    const QPoint second = table->visualItemRect(table->item(1, 4)).center();

    // Pressed on one row and released on another: no click.
    QTest::mousePress(viewport, Qt::LeftButton, {}, top);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
    // Another mouse button: no click.
    QTest::mouseClick(viewport, Qt::RightButton, {}, top);
    QCOMPARE(opened_, QList<QUrl>{});

    // Space on the current link cell presses the button, as on a focused push button.
    table->setFocus();
    table->setCurrentCell(1, 4);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(opened_, QList<QUrl>{QUrl("https://www.quillory.com/question/1")});
    // Space on another column does not.
    table->setCurrentCell(1, 1);
    QTest::keyClick(table, Qt::Key_Space);
    // Still one entry, the one opened by the earlier key press, so Space in the name column added
    // nothing.
    QCOMPARE(opened_.size(), 1);
}

void TestClientsLogTab::interval_hours_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("hours");
    QTest::newRow("12 hours") << "12 hours" << 12;
    QTest::newRow("24 hours") << "24 hours" << 24;
    QTest::newRow("3 days") << "3 days" << 72;
    QTest::newRow("7 days") << "7 days" << 168;
}

void TestClientsLogTab::interval_hours() {
    QFETCH(QString, interval);
    // An interval the function does not know gives an empty optional, which becomes -1 here and so
    // fails against every expected value. QTEST compares with the "hours" column of the current
    // data row.
    QTEST(ClientsLogTab::auto_clear_interval_hours(interval).value_or(-1), "hours");
    QVERIFY(tab_->set_auto_clear_interval(interval));
    QCOMPARE(tab_->auto_clear_combo->currentText(), interval);
}

// A rejected interval returns false and leaves the selection alone, whether that is the starting
// one or one set later. The match is exact, so "3 Days" is refused although "3 days" is valid.
void TestClientsLogTab::unknown_interval_keeps_current() {
    QVERIFY(!tab_->set_auto_clear_interval("5 hours"));
    QCOMPARE(tab_->auto_clear_combo->currentText(), QStringLiteral("12 hours"));
    QVERIFY(tab_->set_auto_clear_interval("3 days"));
    QVERIFY(!tab_->set_auto_clear_interval("3 Days"));
    QCOMPARE(tab_->auto_clear_combo->currentText(), QStringLiteral("3 days"));
}

// A record is dropped when it is older than the interval, not when it is exactly as old. With NOW
// at 12:00:00 and 12 hours, the limit is 00:00:00 the same day: a record from that second stays
// and one from 23:59:59 the day before goes. The negative age puts a record at 13:00:00, and
// future records stay.
void TestClientsLogTab::auto_clear_drops_by_age_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<qint64>("age_seconds");
    QTest::addColumn<bool>("kept");
    QTest::newRow("12 hours and 1 second") << "12 hours" << qint64(12 * 3600 + 1) << false;
    QTest::newRow("exactly 12 hours") << "12 hours" << qint64(12 * 3600) << true;
    QTest::newRow("in the future") << "12 hours" << qint64(-3600) << true;
    QTest::newRow("24 hours and 1 second") << "24 hours" << qint64(24 * 3600 + 1) << false;
    QTest::newRow("23 hours at 24") << "24 hours" << qint64(23 * 3600) << true;
    QTest::newRow("3 days and 1 second") << "3 days" << qint64(72 * 3600 + 1) << false;
    QTest::newRow("71 hours at 3 days") << "3 days" << qint64(71 * 3600) << true;
    QTest::newRow("exactly 7 days") << "7 days" << qint64(168 * 3600) << true;
    QTest::newRow("7 days and 1 second") << "7 days" << qint64(168 * 3600 + 1) << false;
}

void TestClientsLogTab::auto_clear_drops_by_age() {
    QFETCH(QString, interval);
    QFETCH(qint64, age_seconds);
    QFETCH(bool, kept);
    Json records = Json::array();
    records.push_back(record(iso_before_now(age_seconds), "Old", 1));
    // One minute old, so it is inside all the intervals tested and shows that a clear removes just
    // the old record.
    records.push_back(record(iso_before_now(60), "Fresh", 2));
    // Compact on disk, so a rewrite (always 4-space indented) is told from no rewrite.
    const QByteArray original = QByteArray::fromStdString(records.dump());
    write_file(original);
    QVERIFY(tab_->set_auto_clear_interval(interval));
    tab_->enable_auto_clear_check->setChecked(true);
    tab_->load_messaged_clients_from_file();

    if (kept) {
        QCOMPARE(column(1).size(), 2);
        // With nothing to drop the file must stay byte for byte the same, so the tab may not
        // rewrite it just because auto-clear is on.
        QCOMPARE(read_file(), original);
        QCOMPARE(log_, QStringList{"DEBUG: Loaded 2 records into Messaged Clients table."});
    } else {
        QCOMPARE(column(1), QStringList{"Fresh"});
        Json expected = Json::array();
        expected.push_back(records[1]);
        QCOMPARE(read_file(), dumped(expected));
        // The clear is reported before the load, and the second line counts the records that are
        // left, not those read from disk.
        QCOMPARE(log_, (QStringList{"Auto-cleared 1 old log entries.",
                                    "DEBUG: Loaded 1 records into Messaged Clients table."}));
    }
}

void TestClientsLogTab::auto_clear_rewrite_keeps_records_intact() {
    // Kept records go back exactly as they were: key order, unknown keys, escaped non-ASCII.
    const QByteArray fresh =
        R"({"timestamp": ")" + iso_before_now(30).toUtf8() +
        R"(", "client_name": "\u00c9lise", "question_title": "Q", "amount": 3.5, "url": "https://www.quillory.com/q/3", "note": {"b": 1, "a": 2}})";
    // The 2020 record is there to be dropped, because without a dropped record the file would not
    // be rewritten and the checks below would prove nothing about the writing.
    write_file("[{\"timestamp\": \"2020-01-01T00:00:00+00:00\"}, " + fresh + "]");
    tab_->enable_auto_clear_check->setChecked(true);
    tab_->load_messaged_clients_from_file();

    const QByteArray written = read_file();
    QVERIFY2(written.contains("\\u00c9lise"), written.constData());
    // These two bytes are the letter in UTF-8, so the check makes sure that it went back as an
    // escape and not as raw text.
    QVERIFY(!written.contains("\xc3\x89"));
    QVERIFY(written.startsWith("[\n    {\n        \"timestamp\""));
    Json expected = Json::array();
    expected.push_back(Json::parse(fresh.toStdString()));
    // The last argument escapes non-ASCII characters, as the tab does. Since the JSON type keeps
    // key order, "b" has to stay before "a" inside "note".
    QCOMPARE(written, QByteArray::fromStdString(expected.dump(4, ' ', true)));
    QCOMPARE(cell(0, 1), QString::fromUtf8("Élise"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"messaged_clients.json"});
}

// The kept records must not replace the file unless they were written in full. When the write
// fails, the old file stays whole, the load ends as a failure and the table stays empty, even
// though Ann's record was read without trouble.
void TestClientsLogTab::failed_auto_clear_rewrite_keeps_the_file() {
    const QByteArray original =
        "[{\"timestamp\": \"2020-01-01T00:00:00+00:00\"}, {\"timestamp\": \"" +
        iso_before_now(30).toUtf8() + "\", \"client_name\": \"Ann\"}]";
    write_file(original);
    tab_->enable_auto_clear_check->setChecked(true);
    {
        // The disk fills up while the kept records are written.
        platform::testing::AtomicWriteFaultScope full_disk(
            [](platform::testing::AtomicWriteStep step) {
                // Fails at the write step alone; the empty error code lets the other steps go on
                // as normal.
                return step == platform::testing::AtomicWriteStep::Write
                           ? std::make_error_code(std::errc::no_space_on_device)
                           : std::error_code();
            });
        tab_->load_messaged_clients_from_file();
    }
    QCOMPARE(read_file(), original);
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QCOMPARE(log_.size(), 2);
    // This line is logged before the write is tried, so it appears even though the file on disk
    // keeps its old entry.
    QCOMPARE(log_[0], QStringLiteral("Auto-cleared 1 old log entries."));
    // The reason is asked from the standard library instead of being spelled out, because its
    // wording depends on the platform.
    const QString reason =
        QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message());
    QVERIFY2(log_[1].startsWith("ERROR: Failed to load messaged clients file: ") &&
                 log_[1].endsWith(reason),
             qPrintable(log_[1]));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"messaged_clients.json"});
}

// Without the tick, age plays no part and a record from 2001 stays. The record without an offset
// also loads here as local time, although the same kind of timestamp makes the load fail when
// auto-clear is on.
void TestClientsLogTab::unticked_auto_clear_never_drops() {
    Json records = Json::array();
    records.push_back(record("2001-01-01T00:00:00+00:00", "Ancient", 1));
    records.push_back(record("2025-03-01T10:00:00", "Naive", 1));
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();
    QCOMPARE(column(1), (QStringList{"Naive", "Ancient"}));
    QCOMPARE(read_file(), dumped(records));
}

// A missing file is a normal start: it gives a debug line and no error, and the load does not
// create the file.
void TestClientsLogTab::missing_file_leaves_table_empty() {
    tab_->load_messaged_clients_from_file();
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QCOMPARE(log_, QStringList{"DEBUG: messaged_clients.json not found. Table will be empty."});
    QVERIFY(!QFile::exists(file_path()));
}

// decode_error tells which message is expected: true for content that the parser refuses,
// including an empty file, and false for valid JSON that the tab cannot use.
void TestClientsLogTab::load_failures_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("auto_clear");
    QTest::addColumn<bool>("decode_error");
    QTest::newRow("not JSON") << QByteArray("[{\"timestamp\": ") << false << true;
    QTest::newRow("empty file") << QByteArray() << false << true;
    QTest::newRow("not an array") << QByteArray(R"({"timestamp": "2025-03-01T10:00:00Z"})") << false
                                  << false;
    // A valid record, but 13 hours older than NOW, so the 12-hour default would drop it. In the
    // auto-clear rows that follow, the second entry has no usable age and the whole load is given
    // up, so this record is not cleared either.
    const QByteArray good = R"({"timestamp": "2025-12-31T23:00:00+00:00", "client_name": "A"})";
    QTest::newRow("auto-clear, record without timestamp")
        << "[" + good + R"(, {"client_name": "B"}])" << true << false;
    QTest::newRow("auto-clear, unreadable timestamp")
        << "[" + good + R"(, {"timestamp": "soon"}])" << true << false;
    QTest::newRow("auto-clear, timestamp without offset")
        << "[" + good + R"(, {"timestamp": "2025-12-31T23:00:00"}])" << true << false;
    QTest::newRow("auto-clear, record not an object") << "[" + good + ", 7]" << true << false;
    // Far deeper than any record: refused while parsing, before it can exhaust the stack.
    QTest::newRow("nested 100 000 deep")
        << QByteArray(100000, '[') + QByteArray(100000, ']') << false << true;
    // The outer array and the record are two levels and the 63 brackets add the rest, 65 in total.
    QTest::newRow("nested 65 deep inside a record")
        << "[{\"timestamp\": \"2025-12-31T23:00:00+00:00\", \"x\": " + QByteArray(63, '[') +
               QByteArray(63, ']') + "}]"
        << false << true;
}

void TestClientsLogTab::load_failures() {
    QFETCH(QByteArray, content);
    QFETCH(bool, auto_clear);
    QFETCH(bool, decode_error);
    write_file(content);
    tab_->enable_auto_clear_check->setChecked(auto_clear);
    tab_->load_messaged_clients_from_file();

    // A failed load leaves no partial table, does not touch the file and logs exactly one line.
    // For the auto-clear rows this also means that no "Auto-cleared" line came before the error.
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QCOMPARE(read_file(), content);
    QCOMPARE(log_.size(), 1);
    if (decode_error) {
        QCOMPARE(log_[0], QStringLiteral("ERROR: Could not decode JSON from %1.").arg(file_path()));
    } else {
        QVERIFY2(log_[0].startsWith("ERROR: Failed to load messaged clients file: "),
                 qPrintable(log_[0]));
    }
}

// A folder stands at the file's path, so the path exists but cannot be read as a file. That has to
// be reported as an error and not taken for the missing file of a first start.
void TestClientsLogTab::unreadable_file_is_a_load_failure() {
    QVERIFY(QDir().mkpath(file_path()));
    tab_->load_messaged_clients_from_file();
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].startsWith("ERROR: Failed to load messaged clients file: "),
             qPrintable(log_[0]));
}

void TestClientsLogTab::clear_answered_no_changes_nothing() {
    Json records = Json::array();
    records.push_back(record("2025-03-01T10:00:00Z", "Ann", 1));
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();
    // Drops the line logged by the load, so that the check at the end covers what the click itself
    // logged.
    log_.clear();
    // The answer has to be set before the click, because the prompt is answered while the click is
    // being handled.
    prompts_.answer = false;
    QTest::mouseClick(tab_->clear_log_button, Qt::LeftButton);

    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
    QCOMPARE(prompts_.prompts[0].icon, QMessageBox::Question);
    QCOMPARE(prompts_.prompts[0].title, QStringLiteral("Clear Log"));
    QCOMPARE(prompts_.prompts[0].text,
             QStringLiteral("Are you sure you want to permanently clear the client log?"));
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 1);
    QCOMPARE(read_file(), dumped(records));
    QVERIFY(log_.isEmpty());
}

// Saying yes removes the file itself instead of leaving an empty array in it, so the next load
// would take the missing-file path.
void TestClientsLogTab::clear_answered_yes_empties_table_and_deletes_file() {
    Json records = Json::array();
    records.push_back(record("2025-03-01T10:00:00Z", "Ann", 1));
    records.push_back(record("2025-03-01T11:00:00Z", "Ben", 1));
    write_file(dumped(records));
    tab_->load_messaged_clients_from_file();
    log_.clear();
    prompts_.answer = true;
    QTest::mouseClick(tab_->clear_log_button, Qt::LeftButton);

    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QVERIFY(!QFile::exists(file_path()));
    QCOMPARE(log_, QStringList{"Client log cleared."});
    // A later live event still lands in the emptied table.
    tab_->add_row_to_messaged_clients_table(record("2025-03-02T10:00:00Z", "Cai", 1));
    QCOMPARE(column(1), QStringList{"Cai"});
}

// The row comes from a live event, so the table has content while there is no file. The table is
// still emptied, but the "cleared" line belongs to a deleted file and is not logged.
void TestClientsLogTab::clear_without_file_logs_nothing() {
    tab_->add_row_to_messaged_clients_table(record("2025-03-01T10:00:00Z", "Ann", 1));
    prompts_.answer = true;
    QTest::mouseClick(tab_->clear_log_button, Qt::LeftButton);
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QVERIFY(log_.isEmpty());
    QVERIFY(!QFile::exists(file_path()));
}

void TestClientsLogTab::clear_failure_to_delete_is_logged() {
    // A folder with content where the file should be cannot be removed as a file.
    QVERIFY(QDir().mkpath(file_path() + "/inside"));
    tab_->add_row_to_messaged_clients_table(record("2025-03-01T10:00:00Z", "Ann", 1));
    prompts_.answer = true;
    QTest::mouseClick(tab_->clear_log_button, Qt::LeftButton);
    // The row is gone although the deletion failed, so emptying the table does not depend on the
    // file. The error line takes the place of the "cleared" message.
    QCOMPARE(tab_->messaged_clients_table->rowCount(), 0);
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].startsWith("Error clearing client log file: "), qPrintable(log_[0]));
    QVERIFY(QFileInfo(file_path()).isDir());
}

QBB_TEST_MAIN(TestClientsLogTab)
#include "tst_clients_log_tab.moc"
