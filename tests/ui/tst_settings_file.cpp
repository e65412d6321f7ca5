// The settings file and the saved password: loading edge cases, the legacy password move, the
// exact bytes of a save, what the two save boxes keep, credential store failures, a failed
// write, and the window placement read from the same file.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>

#include "common/test_main.h"

#include <system_error>

#include "browser/settings_schema.h"
#include "common/private_mounts.h"
#include "support/window_fixture.h"
#include "ui/settings_table.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subjects_tab.h"
#include "ui/window_widgets.h"

using Json = nlohmann::ordered_json;
using ui_test::StdoutCapture;
using ui_test::WindowFixture;

namespace {

// The entry name under which a password is stored; the service name beside it tells the profiles
// apart.
const QString SITE_PASSWORD = QStringLiteral("site_password");
// The service used by a window without a profile. A profile adds an underscore and its name, as in
// QuilloryBot_Work, so each profile has a password of its own.
const QString SINGLE_USER_SERVICE = QStringLiteral("QuilloryBot");

// Json is the ordered variant, so the parsed object keeps the file's key order, which keys_of
// depends on. Malformed bytes make parse throw instead of giving an empty value.
Json parse(const QByteArray& bytes) {
    return Json::parse(bytes.toStdString());
}

// Lists the top-level keys in file order, so that comparing two lists checks the order as well as
// the set of keys.
QStringList keys_of(const Json& object) {
    QStringList keys;
    for (const auto& item : object.items()) {
        keys << QString::fromStdString(item.key());
    }
    return keys;
}

// Makes a directory immutable for the life of the scope (even root cannot write into it).
class ImmutableDirectory {
  public:
    explicit ImmutableDirectory(QString path) : path_(std::move(path)) {
        // execute() blocks until chattr ends and gives a negative number when the program cannot
        // be started, so a missing tool, missing rights and an unsupported file system all leave
        // ok_ false.
        ok_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
    }
    ~ImmutableDirectory() {
        // Cleared only if it was set here. A flag left behind would keep the fixture's directory
        // from being emptied or removed.
        if (ok_) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        }
    }
    // Must be asked before relying on the scope: when false, the directory is still writable and a
    // save in it would succeed.
    bool ok() const { return ok_; }

  private:
    QString path_;
    bool ok_ = false;
};

}  // namespace

// Each test works on a WindowFixture of its own, with its data directory and credential store. The
// usual order is to prepare the file and the store, start capturing output, and then make the
// window, because the window loads its settings while it is being made.
class TestSettingsFile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void no_file_gives_defaults_and_the_stored_password();
    void load_edge_cases_data();
    void load_edge_cases();
    void one_wrong_value_loses_nothing_else();
    void unreadable_file_survives_the_first_save();
    void file_broken_after_the_load_is_kept_aside_by_the_save();
    void legacy_password_moves_to_the_store();
    void malformed_file_never_echoes_its_text();
    void legacy_password_stays_when_the_store_fails();
    void unreadable_store_leaves_the_password_empty();
    void save_writes_the_documented_bytes();
    void save_boxes_decide_what_is_written();
    void save_keeps_an_old_password_key_while_the_store_fails();
    void failed_write_keeps_the_old_file();
    void full_disk_keeps_the_old_file_and_says_why();
    void round_trip_through_a_relaunch();
    void window_placement_data();
    void window_placement();
    void window_position_does_not_creep();
    void table_defaults_are_what_a_new_window_shows_data();
    void table_defaults_are_what_a_new_window_shows();
    void numbers_load_within_the_table_range_data();
    void numbers_load_within_the_table_range();
    void boxes_take_their_range_from_the_schema_data();
    void boxes_take_their_range_from_the_schema();
};

void TestSettingsFile::no_file_gives_defaults_and_the_stored_password() {
    WindowFixture fixture;
    // Stored before the window exists, since the password field is filled during construction.
    fixture.store.write(SINGLE_USER_SERVICE, SITE_PASSWORD, QStringLiteral("kept pw"));
    StdoutCapture out;
    auto window = fixture.make_window();

    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QStringLiteral("kept pw"));
    QCOMPARE(ui::find_window_widgets(*window).username_edit->text(), QString());
    QCOMPARE(ui::find_window_widgets(*window).min_deadline_combo->currentText(),
             QStringLiteral("Any Deadline"));
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->value(), 10.0);
    QCOMPARE(ui::find_window_widgets(*window).pay_after_percentage_spin->value(), 50);
    QCOMPARE(ui::find_window_widgets(*window).downpayment_percentage_spin->value(), 50);
    QVERIFY(ui::find_window_widgets(*window).run_in_background_check->isChecked());
    QVERIFY(!window->debug_mode_setting());
    QVERIFY(window->clear_processed_setting());
    QVERIFY(ui::find_window_widgets(*window).save_credentials_check->isChecked());
    QVERIFY(ui::find_window_widgets(*window).save_filter_settings_check->isChecked());
    // Starting without a file must not create one; the file comes into being with the first save.
    QVERIFY(!QFile::exists(fixture.settings_path()));
    QCOMPARE(out.count(QStringLiteral("SETTINGS_JSON: settings.json not found at %1. Using default "
                                      "UI values.")
                           .arg(fixture.settings_path())),
             1);
    // Loading a password must not put it into the output, whatever lines are logged.
    QVERIFY(!out.read_all().contains("kept pw"));
}

// Each row gives the file's bytes, the values the window must then show, and the error lines.
// Values a row does not touch stay at the defaults: 50 and 50, "Any Deadline", 10.0 and an empty
// list.
void TestSettingsFile::load_edge_cases_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pay_after");
    QTest::addColumn<int>("downpayment");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<double>("min_budget");
    QTest::addColumn<QStringList>("avoided");
    // Every error line, in order, as wildcard patterns; "{path}" stands for the file's path.
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("unreadable");  // kept aside and nothing applied

    const QString prefix =
        QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from {path}: ");
    // The asterisk stands for the parser's own words, which the test leaves open.
    const QString decoding =
        QStringLiteral("SETTINGS_JSON_ERROR: Error decoding {path}: *. Using default UI values.");
    // Gives a list of one line, so that rows with several wrong keys can join the results with +.
    const auto key_error = [&prefix](const QString& problem) {
        return QStringList{prefix + problem + QStringLiteral(". Using its default value.")};
    };
    // The two percentages must add up to 100. With 70 and 40 stored, the downpayment stays 40 and
    // the other becomes 100 - 40 = 60, without an error line.
    QTest::newRow("percentages not adding up: downpayment wins")
        << QByteArray(R"({"pay_after_percentage": 70, "downpayment_percentage": 40})") << 60 << 40
        << "Any Deadline" << 10.0 << QStringList{} << QStringList{} << false;
    // 30.9 becomes 30, not 31, and the missing downpayment follows as 100 - 30 = 70.
    QTest::newRow("fraction truncated")
        << QByteArray(R"({"pay_after_percentage": 30.9})") << 30 << 70 << "Any Deadline" << 10.0
        << QStringList{} << QStringList{} << false;
    // Clamped, each with one line naming the key.
    const auto clamped = [&prefix](const QString& key, const QString& stored, const QString& range,
                                   const QString& used) {
        return QStringList{prefix + QStringLiteral("'%1' is %2, outside its range of %3. Using %4.")
                                        .arg(key, stored, range, used)};
    };
    // 1e300 fits a double but no integer type, so the clamp has to come before the conversion to a
    // whole number. The downpayment then follows as 100 - 100 = 0.
    QTest::newRow("percentage beyond the range clamped")
        << QByteArray(R"({"pay_after_percentage": 1e300})") << 100 << 0 << "Any Deadline" << 10.0
        << QStringList{} << clamped("pay_after_percentage", "1e+300", "0 to 100", "100") << false;
    // One number beyond every double's range costs its own key only.
    QTest::newRow("number beyond double range")
        << QByteArray(R"({"min_budget": 1e309, "pay_after_percentage": 30,
                          "downpayment_percentage": -1e400, "zeta": [2E+999]})")
        << 30 << 70 << "Any Deadline" << 10.0 << QStringList{}
        << (key_error("'min_budget' is out of range") +
            key_error("'downpayment_percentage' is out of range"))
        << false;
    // Unlike an overflow, a number too small for a double rounds to 0, which lies within the
    // budget's range, so no error is logged.
    QTest::newRow("number below double range reads as 0")
        << QByteArray(R"({"min_budget": 1e-400})") << 50 << 50 << "Any Deadline" << 0.0
        << QStringList{} << QStringList{} << false;
    // The deadline is chosen by its saved text. The bad index is reported, yet "2 days" is still
    // applied.
    QTest::newRow("written-only index far out")
        << QByteArray(R"({"min_deadline_index": 1e300, "min_deadline_text_saved": "2 days"})") << 50
        << 50 << "2 days" << 10.0 << QStringList{}
        << key_error("'min_deadline_index' is out of range") << false;
    // A bad coordinate costs the position only; the budget that follows it in the file is still
    // read.
    QTest::newRow("window position not a number")
        << QByteArray(R"({"window_position": {"x": "left", "y": 40}, "min_budget": 12})") << 50
        << 50 << "Any Deadline" << 12.0 << QStringList{}
        << key_error("'window_position.x' is not a whole number within a screen's reach") << false;
    // A text that is too long is cut to its first 32767 characters and reported, and the budget
    // after it still loads.
    QTest::newRow("user name longer than its field")
        << "{\"username\": \"" + QByteArray(40000, 'u') + "\", \"min_budget\": 12}" << 50 << 50
        << "Any Deadline" << 12.0 << QStringList{}
        << QStringList{prefix +
                       "'username' is 40000 characters long, more than its field holds. "
                       "Keeping the first 32767."}
        << false;
    QTest::newRow("known deadline")
        << QByteArray(R"({"min_deadline_text_saved": "2 days"})") << 50 << 50 << "2 days" << 10.0
        << QStringList{} << QStringList{} << false;
    // A text that matches no entry of the list falls back to the default choice and is reported.
    QTest::newRow("unknown deadline text")
        << QByteArray(R"({"min_deadline_text_saved": "5 hours"})") << 50 << 50 << "Any Deadline"
        << 10.0 << QStringList{} << key_error("'min_deadline_text_saved' is not one of the choices")
        << false;
    // 5000 is pulled to the nearest end, 1000, and not replaced by the default of 10.
    QTest::newRow("budget above the range")
        << QByteArray(R"({"min_budget": 5000})") << 50 << 50 << "Any Deadline" << 1000.0
        << QStringList{} << clamped("min_budget", "5000", "0 to 1000", "1000") << false;
    QTest::newRow("budget below the range")
        << QByteArray(R"({"min_budget": -3.5})") << 50 << 50 << "Any Deadline" << 0.0
        << QStringList{} << clamped("min_budget", "-3.5", "0 to 1000", "0") << false;
    // Entries are trimmed, and those left empty are dropped without an error: "  bob  " becomes
    // "bob" and the blank one vanishes.
    QTest::newRow("blank and padded list entries")
        << QByteArray(R"({"avoid_clients_list": ["alice", "   ", "  bob  "]})") << 50 << 50
        << "Any Deadline" << 10.0 << QStringList{"alice", "bob"} << QStringList{} << false;
    // The object's key must not be taken for a client name.
    QTest::newRow("object instead of array ignored")
        << QByteArray(R"({"avoid_clients_list": {"alice": 1}, "min_budget": 12})") << 50 << 50
        << "Any Deadline" << 12.0 << QStringList{}
        << key_error("'avoid_clients_list' is not a list") << false;
    // The text "yes" is not accepted as true. The budget before it and the percentage after it
    // both load, giving 20, 30 and 70.
    QTest::newRow("wrong type costs only that key")
        << QByteArray(R"({"min_budget": 20, "ignore_min_budget": "yes",
                          "pay_after_percentage": 30})")
        << 30 << 70 << "Any Deadline" << 20.0 << QStringList{}
        << key_error("'ignore_min_budget' is not true or false") << false;
    // A number written as text is not converted: "12" leaves the budget at its default of 10, not
    // at 12.
    QTest::newRow("amount as text costs only the amount")
        << QByteArray(R"({"min_deadline_text_saved": "1 week", "min_budget": "12"})") << 50 << 50
        << "1 week" << 10.0 << QStringList{} << key_error("'min_budget' is not a number") << false;
    // The errors do not come in file order: pay_after_percentage is reported before
    // notify_after_bid although the file has them the other way round. As the first percentage is
    // unusable, it follows from the second: 100 - 30 = 70.
    QTest::newRow("several wrong keys, one line each")
        << QByteArray(R"({"min_budget": "ten", "notify_after_bid": 1, "pay_after_percentage": "x",
                          "downpayment_percentage": 30, "headless_mode": null,
                          "avoid_clients_list": ["carol"]})")
        << 70 << 30 << "Any Deadline" << 10.0 << QStringList{"carol"}
        << (key_error("'min_budget' is not a number") +
            key_error("'pay_after_percentage' is not a number") +
            key_error("'notify_after_bid' is not true or false") +
            key_error("'headless_mode' is not true or false"))
        << false;
    // Two entries, 5 and null, are dropped, but a single line covers them both.
    QTest::newRow("list entry not a text is left out, the others kept")
        << QByteArray(R"({"avoid_clients_list": ["alice", 5, "bob", null], "min_budget": 3})") << 50
        << 50 << "Any Deadline" << 3.0 << QStringList{"alice", "bob"}
        << QStringList{prefix +
                       "an entry of 'avoid_clients_list' is not a text. Leaving such entries out."}
        << false;
    // The cut comes after a complete min_budget of 12, yet the default of 10 is expected: nothing
    // read before a syntax error is applied.
    QTest::newRow("not JSON") << QByteArray("{\"min_budget\": 12,") << 50 << 50 << "Any Deadline"
                              << 10.0 << QStringList{} << QStringList{decoding} << true;
    // Valid JSON of the wrong shape gets a message of its own, not the decoding one, but is kept
    // aside just like a broken file.
    QTest::newRow("not an object")
        << QByteArray("[1, 2]") << 50 << 50 << "Any Deadline" << 10.0 << QStringList{}
        << QStringList{prefix + "the file does not hold a JSON object. Using default UI values."}
        << true;
    // The brackets balance, so the depth is the only reason to refuse. It must end in an error
    // line and not in a stack overflow.
    QTest::newRow("nested 100 000 deep")
        << QByteArray(100000, '[') + QByteArray(100000, ']') << 50 << 50 << "Any Deadline" << 10.0
        << QStringList{} << QStringList{decoding} << true;
    // The object itself and 64 arrays inside it make 65 levels. The excess sits under an unknown
    // key, yet the whole file is refused, so the budget of 12 is not applied either.
    QTest::newRow("one key nested 65 deep")
        << "{\"min_budget\": 12, \"zeta\": " + QByteArray(64, '[') + QByteArray(64, ']') + "}" << 50
        << 50 << "Any Deadline" << 10.0 << QStringList{} << QStringList{decoding} << true;
}

void TestSettingsFile::load_edge_cases() {
    QFETCH(QByteArray, file);
    QFETCH(int, pay_after);
    QFETCH(int, downpayment);
    QFETCH(QString, deadline);
    QFETCH(double, min_budget);
    QFETCH(QStringList, avoided);
    QFETCH(QStringList, errors);
    QFETCH(bool, unreadable);

    WindowFixture fixture;
    fixture.write_settings(file);
    // Started before the window is made, because the error lines are logged during construction.
    StdoutCapture out;
    auto window = fixture.make_window();

    QCOMPARE(ui::find_window_widgets(*window).pay_after_percentage_spin->value(), pay_after);
    QCOMPARE(ui::find_window_widgets(*window).downpayment_percentage_spin->value(), downpayment);
    QCOMPARE(ui::find_window_widgets(*window).min_deadline_combo->currentText(), deadline);
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->value(), min_budget);
    QCOMPARE(ui::find_window_widgets(*window).avoid_clients_tab->avoided_clients(), avoided);
    // The two save boxes start ticked whatever the file held, even after an unreadable one.
    QVERIFY(ui::find_window_widgets(*window).save_credentials_check->isChecked());
    QVERIFY(ui::find_window_widgets(*window).save_filter_settings_check->isChecked());

    QStringList error_lines;
    for (const QString& line : out.logged()) {
        if (line.startsWith(QStringLiteral("SETTINGS_JSON_ERROR:"))) {
            error_lines << line;
        }
    }
    // Compared before the loop, which indexes both lists with the same i.
    QCOMPARE(error_lines.size(), errors.size());
    for (int i = 0; i < errors.size(); ++i) {
        QString pattern = errors[i];
        pattern.replace(QStringLiteral("{path}"), fixture.settings_path());
        // The resulting expression is anchored at both ends, so a pattern has to cover the whole
        // line; extra text at the end of an error line fails the match.
        const QRegularExpression expected(QRegularExpression::wildcardToRegularExpression(pattern));
        QVERIFY2(expected.match(error_lines[i]).hasMatch(), qPrintable(error_lines[i]));
    }
    // The closing line appears once even when single keys were rejected, and not at all when the
    // file was unreadable and nothing was applied.
    QCOMPARE(out.count(QStringLiteral("SETTINGS_JSON: UI settings applied from settings.json.")),
             unreadable ? 0 : 1);

    // Listing the whole directory also catches a stray copy beside the expected file.
    const QStringList files = QDir(fixture.data_dir()).entryList(QDir::Files);
    if (unreadable) {
        // Moved aside whole, so that the first save cannot write defaults over it.
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith(QStringLiteral("settings.json.unreadable-")),
                 qPrintable(files[0]));
        QFile kept(QDir(fixture.data_dir()).filePath(files[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The kept file must match byte for byte, including rows whose text is not valid JSON.
        QCOMPARE(kept.readAll(), file);
        QVERIFY(out.logged().contains(
            QStringLiteral("SETTINGS_JSON: Kept the unreadable settings file as %1.")
                .arg(kept.fileName())));
    } else {
        // Loading never rewrites the file (only a legacy password does).
        QCOMPARE(fixture.read_settings(), file);
        QCOMPARE(files, QStringList{"settings.json"});
    }
}

// Joins a load and a save: a rejected value must not make the following save drop the good values
// stored next to it.
void TestSettingsFile::one_wrong_value_loses_nothing_else() {
    WindowFixture fixture;
    fixture.write_settings(R"({"min_budget":"ten","custom_messages":["keep me"]})");
    auto window = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*window).auto_message_tab->custom_messages(),
             QStringList{"keep me"});
    window->save_settings();

    const Json saved = parse(fixture.read_settings());
    QCOMPARE(saved["custom_messages"], Json::parse(R"(["keep me"])"));
    // The bad value gave way to the default, which the save writes.
    QCOMPARE(saved["min_budget"].get<double>(), 10.0);
    // A file with one bad value still counts as readable, so no copy of it is set aside.
    QCOMPARE(QDir(fixture.data_dir()).entryList(QDir::Files), QStringList{"settings.json"});
}

void TestSettingsFile::unreadable_file_survives_the_first_save() {
    WindowFixture fixture;
    // Cut off after the message list, so the text the user would miss is there but the file cannot
    // be parsed.
    const QByteArray broken = R"({"custom_messages": ["my only copy"], "min_budget": )";
    fixture.write_settings(broken);
    auto window = fixture.make_window();
    // Closing saves the settings, which is the moment when defaults could replace the user's
    // broken file.
    QVERIFY(window->close());
    // The first window is gone before the next one is made, so the relaunch works from the file
    // alone.
    window.reset();

    QDir dir(fixture.data_dir());
    const QStringList kept = dir.entryList({QStringLiteral("settings.json.unreadable-*")});
    QCOMPARE(kept.size(), 1);
    QFile copy(dir.filePath(kept[0]));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), broken);
    // The new file is the window's defaults, and loads cleanly next time.
    QVERIFY(parse(fixture.read_settings()).is_object());

    // A second broken file is kept beside the first, never over it.
    fixture.write_settings("{oops");
    // Loading is enough to move the second file aside; no save is needed for that. The two copies
    // must get different names although they may be made in quick succession.
    auto relaunched = fixture.make_window();
    QCOMPARE(dir.entryList({QStringLiteral("settings.json.unreadable-*")}).size(), 2);
    // The earlier readAll() left the position at the end, so without the seek the second read
    // would give nothing.
    QVERIFY(copy.seek(0));
    QCOMPARE(copy.readAll(), broken);
}

// The load succeeds here, so the check made at start is not enough: the save has to look at the
// file again before replacing it.
void TestSettingsFile::file_broken_after_the_load_is_kept_aside_by_the_save() {
    WindowFixture fixture;
    fixture.write_settings(R"({"min_budget": 12})");
    auto window = fixture.make_window();
    // Broken behind the window's back: the save keeps it aside before it writes.
    fixture.write_settings(R"({"a": )" + QByteArray(70, '[') + QByteArray(70, ']') + "}");
    window->save_settings();
    // The 12 can come only from the window, since the broken file no longer holds it.
    QCOMPARE(parse(fixture.read_settings())["min_budget"].get<double>(), 12.0);
    QCOMPARE(
        QDir(fixture.data_dir()).entryList({QStringLiteral("settings.json.unreadable-*")}).size(),
        1);
}

// A password found in the file is moved to the credential store and taken out of the file. The
// file's value wins over one already stored, and the other keys must come through unchanged.
void TestSettingsFile::legacy_password_moves_to_the_store() {
    WindowFixture fixture;
    const QByteArray file = R"({
    "zeta": {"nested": [1, 2]},
    "username": "bob",
    "password": "legacy p\u00e4ss",
    "min_budget": 15.0
})";
    fixture.write_settings(file, QStringLiteral("Work"));
    // An entry is put there first, to show that the move replaces it instead of keeping it.
    fixture.store.write(QStringLiteral("QuilloryBot_Work"), SITE_PASSWORD,
                        QStringLiteral("older stored"));
    StdoutCapture out;
    auto window = fixture.make_window(QStringLiteral("Work"));

    // The same letter as the JSON escape in the file, here written as a C++ escape, so the
    // comparison also checks the decoding.
    const QString legacy = QStringLiteral("legacy p\u00e4ss");
    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), legacy);
    QCOMPARE(ui::find_window_widgets(*window).username_edit->text(), QStringLiteral("bob"));
    QCOMPARE(fixture.store.stored(QStringLiteral("QuilloryBot_Work"), SITE_PASSWORD),
             std::optional<QString>(legacy));
    // The file is rewritten at once without the key, everything else as it was.
    Json expected = parse(file);
    // The expected bytes are built from the original file, so the unknown "zeta" key and the key
    // order are checked along with the removal.
    expected.erase("password");
    // An indent of four spaces with the ASCII option on is the format of the file; any other dump
    // settings would differ in bytes.
    QCOMPARE(fixture.read_settings(QStringLiteral("Work")),
             QByteArray::fromStdString(expected.dump(4, ' ', true)));
    // The search stops before the accented letter, so it finds the password whether that letter is
    // printed as it is or as an escape.
    QVERIFY(!out.read_all().contains("legacy p"));

    // A later launch finds nothing to move and reads the store.
    window.reset();
    // The password is no longer in the file, so the field can be filled only from the store.
    auto relaunched = fixture.make_window(QStringLiteral("Work"));
    QCOMPARE(ui::find_window_widgets(*relaunched).password_edit->text(), legacy);
}

void TestSettingsFile::malformed_file_never_echoes_its_text() {
    WindowFixture fixture;
    // Cut off in the middle of a legacy password: the parser stops right after it.
    fixture.write_settings(R"({"username": "bob", "password": "hunter2-secret)");
    StdoutCapture out;
    auto window = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QString());
    // The user name stood complete before the cut, but a file that does not parse gives no values
    // at all.
    QCOMPARE(ui::find_window_widgets(*window).username_edit->text(), QString());
    // Only the fixed start is compared; the reason after it comes from the parser.
    const QString line =
        QStringLiteral("SETTINGS_JSON_ERROR: Error decoding %1: ").arg(fixture.settings_path());
    const QStringList logged = out.logged();
    QVERIFY(std::any_of(logged.begin(), logged.end(),
                        [&line](const QString& l) { return l.startsWith(line); }));
    // JSON parser messages often quote the last text read, here the unfinished password. Searching
    // for its first part also catches a shortened quote.
    QVERIFY(!out.read_all().contains("hunter2"));
}

void TestSettingsFile::legacy_password_stays_when_the_store_fails() {
    WindowFixture fixture;
    // Set before the window is made, because the move is tried while loading.
    fixture.store.set_write_error(QStringLiteral("no keyring"));
    const QByteArray file = R"({"password": "legacy", "username": "bob"})";
    fixture.write_settings(file);
    StdoutCapture out;
    auto window = fixture.make_window();

    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QStringLiteral("legacy"));
    // Not a byte may change: removing the key without a stored copy would lose the password at the
    // next start.
    QCOMPARE(fixture.read_settings(), file);
    QVERIFY(fixture.store.empty());
    QVERIFY(out.read_all().contains("no keyring"));
    // Looks for the value with its quotes, as it stands in the file, so the bare word in a log
    // line does not count as a leak.
    QVERIFY(!out.read_all().contains("\"legacy\""));
}

// A store that cannot be read must cost the password only: the field stays empty, the reason is
// logged, and the values from the file load as usual.
void TestSettingsFile::unreadable_store_leaves_the_password_empty() {
    WindowFixture fixture;
    // The entry does exist, so the empty field below is due to the read error and not to an empty
    // store.
    fixture.store.write(SINGLE_USER_SERVICE, SITE_PASSWORD, QStringLiteral("hidden"));
    fixture.store.set_read_error(QStringLiteral("Cannot autolaunch D-Bus"));
    fixture.write_settings(R"({"username": "bob", "min_budget": 11})");
    StdoutCapture out;
    auto window = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*window).password_edit->text(), QString());
    QCOMPARE(ui::find_window_widgets(*window).username_edit->text(), QStringLiteral("bob"));
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->value(), 11.0);
    QVERIFY(out.read_all().contains("Cannot autolaunch D-Bus"));
}

// Fixes the file format byte by byte: indentation, escapes, key order and line ends. A change to
// the saved keys or to the way they are dumped has to be matched here.
void TestSettingsFile::save_writes_the_documented_bytes() {
    WindowFixture fixture;
    // Starts from a file with an unknown key and a whole number, to show that the first is kept
    // with its nested content and the second is written back as 1.0.
    fixture.write_settings(R"({"zeta_unknown": {"keep": [true, null]}, "min_budget": 1})");
    StdoutCapture out;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral(" Zoë 😀 "));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw-not-in-file"));
    ui::find_window_widgets(*window).keywords_tab->set_ignored_keywords({QStringLiteral("café")});
    window->move(321, 123);

    window->save_settings();

    const QByteArray bytes = fixture.read_settings();
    // Unknown keys keep their place, known ones too; new keys follow in the documented order.
    QVERIFY2(bytes.startsWith("{\n    \"zeta_unknown\": {\n        \"keep\": [\n            true,\n"
                              "            null\n        ]\n    },\n    \"min_budget\": 1.0,\n"
                              "    \"username\": \" Zo\\u00eb \\ud83d\\ude00 \",\n"
                              "    \"min_deadline_text_saved\": \"Any Deadline\",\n"
                              "    \"min_deadline_index\": 0,\n"),
             bytes.constData());
    QVERIFY(
        bytes.contains("    \"window_position\": {\n        \"x\": 321,\n        \"y\": 123\n"
                       "    },\n"));
    QVERIFY(bytes.contains("\"ignored_keywords_list\": [\n        \"caf\\u00e9\"\n    ]"));
    // There is no line break after the closing brace.
    QVERIFY(bytes.endsWith("\n}"));
    // With every other character escaped, each byte must lie below 0x80. The cast matters because
    // a plain char may be signed, and then bytes above that limit would compare as negative and
    // pass.
    for (const char c : bytes) {
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }
    QVERIFY(!bytes.contains("pw-not-in-file"));
    // Neither the value nor even an empty password key may appear in the file.
    QVERIFY(!bytes.contains("\"password\""));
    QCOMPARE(fixture.store.stored(SINGLE_USER_SERVICE, SITE_PASSWORD),
             std::optional<QString>(QStringLiteral("pw-not-in-file")));

    // The first two keys come from the old file and keep their places; the rest follow in the
    // order the save adds them. A new setting that is saved must be put in here at the same
    // position.
    const QStringList expected_keys = {"zeta_unknown",
                                       "min_budget",
                                       "username",
                                       "min_deadline_text_saved",
                                       "min_deadline_index",
                                       "ignore_min_budget",
                                       "pay_after_percentage",
                                       "downpayment_percentage",
                                       "notify_after_bid",
                                       "debug_mode",
                                       "clear_processed_on_start",
                                       "headless_mode",
                                       "browser_path",
                                       "update_info_url",
                                       "open_debugging_port",
                                       "desktop_notifications",
                                       "window_position",
                                       "avoid_clients_list",
                                       "enable_avoid_clients",
                                       "ignored_subjects_list",
                                       "enable_subject_filtering",
                                       "ignored_keywords_list",
                                       "enable_keyword_filtering",
                                       "sponsor_bid_mode",
                                       "sponsor_bid_percentage",
                                       "fixed_sponsor_amount",
                                       "enable_min_question_price_for_sponsor",
                                       "min_question_price_for_sponsor",
                                       "enable_max_sponsor_cap",
                                       "max_sponsor_cap_amount",
                                       "enable_daily_sponsor_budget",
                                       "daily_sponsor_budget_amount",
                                       "enable_auto_messaging",
                                       "custom_messages",
                                       "auto_clear_interval",
                                       "enable_auto_clear",
                                       "enable_review_lane",
                                       "review_min_price",
                                       "review_timeout_minutes",
                                       "review_timeout_action",
                                       "active_hours"};
    QCOMPARE(keys_of(parse(bytes)), expected_keys);
    QCOMPARE(
        out.count(
            QStringLiteral("SETTINGS_JSON: UI settings saved to %1.").arg(fixture.settings_path())),
        1);
    QVERIFY(!out.read_all().contains("pw-not-in-file"));
}

// Each box guards its own group: one the user name and password, the other everything else
// including the window position. Both are tried in turn on a named profile, whose file and store
// entry are separate.
void TestSettingsFile::save_boxes_decide_what_is_written() {
    WindowFixture fixture;
    fixture.write_settings(
        R"({"username": "old", "window_position": {"x": 5, "y": 6}, "min_budget": 33.0})",
        QStringLiteral("Home"));
    StdoutCapture out;
    auto window = fixture.make_window(QStringLiteral("Home"));
    const QString service = QStringLiteral("QuilloryBot_Home");

    // Filters unticked: the user name and the password are saved, the rest kept.
    ui::find_window_widgets(*window).save_filter_settings_check->setChecked(false);
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("new"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw1"));
    // Changed while the filters box is unticked, so this 44 must stay out of the file for now; it
    // is written by the second save below.
    ui::find_window_widgets(*window).min_budget_spin->setValue(44);
    window->move(400, 300);
    window->save_settings();
    Json saved = parse(fixture.read_settings(QStringLiteral("Home")));
    // The exact list shows that no filter key was added, not even with a default value.
    QCOMPARE(keys_of(saved), (QStringList{"username", "window_position", "min_budget"}));
    QCOMPARE(saved["username"].get<std::string>(), std::string("new"));
    QCOMPARE(saved["min_budget"].get<double>(), 33.0);
    // The position belongs to the filters group, so the move to 400, 300 is not recorded yet.
    QCOMPARE(saved["window_position"], Json::parse(R"({"x": 5, "y": 6})"));
    QCOMPARE(fixture.store.stored(service, SITE_PASSWORD), std::optional<QString>("pw1"));
    QCOMPARE(out.count(QStringLiteral("SETTINGS_JSON: UI settings for profile 'Home' saved to %1.")
                           .arg(fixture.settings_path(QStringLiteral("Home")))),
             1);

    // Credentials unticked: the filters are saved, the user name and password kept.
    ui::find_window_widgets(*window).save_filter_settings_check->setChecked(true);
    ui::find_window_widgets(*window).save_credentials_check->setChecked(false);
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("newer"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw2"));
    window->save_settings();
    saved = parse(fixture.read_settings(QStringLiteral("Home")));
    // The field says "newer", but the file must keep what the first save wrote.
    QCOMPARE(saved["username"].get<std::string>(), std::string("new"));
    QCOMPARE(saved["min_budget"].get<double>(), 44.0);
    QCOMPARE(saved["window_position"], Json::parse(R"({"x": 400, "y": 300})"));
    // The second password must not reach the store either: the box covers both places.
    QCOMPARE(fixture.store.stored(service, SITE_PASSWORD), std::optional<QString>("pw1"));

    // An emptied password field removes the stored entry.
    ui::find_window_widgets(*window).save_credentials_check->setChecked(true);
    // Needs the credentials box ticked again. With it unticked, an empty field would leave the
    // stored entry alone.
    ui::find_window_widgets(*window).password_edit->clear();
    window->save_settings();
    QCOMPARE(fixture.store.stored(service, SITE_PASSWORD), std::nullopt);
}

// Here an explicit save follows a failed move, which is a second occasion on which the key could
// be lost.
void TestSettingsFile::save_keeps_an_old_password_key_while_the_store_fails() {
    WindowFixture fixture;
    fixture.store.set_write_error(QStringLiteral("locked keyring"));
    fixture.write_settings(R"({"password": "legacy", "username": "bob"})");
    StdoutCapture out;
    auto window = fixture.make_window();
    window->save_settings();

    // Dropping the key now would lose the only saved copy of the password.
    const Json saved = parse(fixture.read_settings());
    // The save writes the file anew but carries the old key along for as long as the store refuses
    // the password.
    QCOMPARE(saved["password"].get<std::string>(), std::string("legacy"));
    QVERIFY(out.read_all().contains("locked keyring"));

    // Once the store works again, the next save moves it.
    fixture.store.set_write_error(QString());
    window->save_settings();
    // The key goes in the same save that stores the value, so the password is held in one place
    // afterwards.
    QVERIFY(!parse(fixture.read_settings()).contains("password"));
    QCOMPARE(fixture.store.stored(SINGLE_USER_SERVICE, SITE_PASSWORD),
             std::optional<QString>("legacy"));
}

void TestSettingsFile::failed_write_keeps_the_old_file() {
    WindowFixture fixture;
    const QByteArray old_file = R"({"min_budget": 33.0, "custom": "x"})";
    fixture.write_settings(old_file);
    StdoutCapture out;
    auto window = fixture.make_window();
    // Differs from the stored 33, so a save that got through would be visible in the file.
    ui::find_window_widgets(*window).min_budget_spin->setValue(99);
    {
        // An immutable directory takes no new, renamed or removed entries, while a file already in
        // it can still be written in place. The save therefore has to go through a new entry for
        // this to fail and leave the old bytes intact.
        ImmutableDirectory frozen(fixture.data_dir());
        // Without the flag the save would succeed and the checks below would fail for the wrong
        // reason, so the test is skipped.
        if (!frozen.ok()) {
            QSKIP("chattr +i is not available on this file system");
        }
        window->save_settings();
    }
    // Runs after the inner scope, when the directory is ordinary again; the scope also ends before
    // the fixture cleans up.
    QCOMPARE(fixture.read_settings(), old_file);
    const QStringList logged = out.logged();
    QVERIFY(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Error saving settings: "));
    }));
    // The failure is logged twice, with different openings: one line for the write and one for
    // save_settings as a whole. Both are expected.
    QVERIFY(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Error in save_settings: "));
    }));
    // The success line must be missing, or the log would claim a save that did not happen.
    QVERIFY(!logged.contains(
        QStringLiteral("SETTINGS_JSON: UI settings saved to %1.").arg(fixture.settings_path())));
    // Neither line is shown in the Log tab.
    QVERIFY(!ui::find_window_widgets(*window).log_text->toPlainText().contains(
        QStringLiteral("Error")));
}

void TestSettingsFile::full_disk_keeps_the_old_file_and_says_why() {
    WindowFixture fixture;
    // Mounted before anything is written, since a mount hides what the directory held until then.
    // Being declared after the fixture, it is destroyed first, while the directory still exists.
    app_test::SmallDisk disk(fixture.data_dir());
    // Without the right to mount, the test is skipped; a mount that should work and does not is a
    // failure.
    if (!disk.possible()) {
        QSKIP("needs a mount namespace of its own (root)");
    }
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));

    const QByteArray old_file = R"({"min_budget": 33.0, "custom_messages": ["keep me"]})";
    fixture.write_settings(old_file);
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).min_budget_spin->setValue(99);

    // Every free page taken, as on a full disk.
    const QString filler_path = QDir(fixture.data_dir()).filePath(QStringLiteral("filler"));
    // Filled after the old file is written and the window is made, so the save is the first step
    // to meet the lack of space.
    QVERIFY(disk.fill());

    StdoutCapture out;
    window->save_settings();
    // The expected text comes from the system's own message for a full device, so it is not tied
    // to one wording.
    const QString reason =
        QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message());
    QCOMPARE(fixture.read_settings(), old_file);
    // Hidden files are listed too, so a half-written temporary file left behind would show up. The
    // names come sorted, which puts the filler first.
    QCOMPARE(QDir(fixture.data_dir()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"filler", "settings.json"}));
    const QStringList logged = out.logged();
    QVERIFY(std::any_of(logged.begin(), logged.end(), [&reason](const QString& line) {
        return line.startsWith(QStringLiteral("Error saving settings: ")) && line.contains(reason);
    }));
    QVERIFY(!logged.contains(
        QStringLiteral("SETTINGS_JSON: UI settings saved to %1.").arg(fixture.settings_path())));
    // The tutor is told, in the system's words.
    QCOMPARE(fixture.prompts.size(), std::size_t(1));
    QCOMPARE(fixture.prompts[0].icon, QMessageBox::Critical);
    QCOMPARE(fixture.prompts[0].title, QStringLiteral("Settings Not Saved"));
    QVERIFY2(fixture.prompts[0].text.contains(reason), qPrintable(fixture.prompts[0].text));

    // With room again the next save goes through.
    QVERIFY(QFile::remove(filler_path));
    // The window still holds the 99 from before, so a failed save must not reset the edited
    // values.
    window->save_settings();
    const Json saved = parse(fixture.read_settings());
    QCOMPARE(saved["min_budget"].get<double>(), 99.0);
    QCOMPARE(saved["custom_messages"], Json::parse(R"(["keep me"])"));
    // Still the one prompt from the failure: a successful save shows none.
    QCOMPARE(fixture.prompts.size(), std::size_t(1));
}

// Sets values on nearly every tab, closes, opens again and compares the full settings records, so
// a key that is saved but not loaded, or the reverse, shows up as a difference.
void TestSettingsFile::round_trip_through_a_relaunch() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("carol"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    // findText gives -1 for an unknown text, which would clear the choice, so the text must match
    // an entry of the list exactly.
    ui::find_window_widgets(*window).min_deadline_combo->setCurrentIndex(
        ui::find_window_widgets(*window).min_deadline_combo->findText("12 hours"));
    ui::find_window_widgets(*window).min_budget_spin->setValue(17.25);
    ui::find_window_widgets(*window).ignore_min_budget_check->setChecked(true);
    ui::find_window_widgets(*window).downpayment_percentage_spin->setValue(35);
    ui::find_window_widgets(*window).notify_after_bid_check->setChecked(true);
    ui::find_window_widgets(*window).run_in_background_check->setChecked(false);
    ui::find_window_widgets(*window).desktop_notifications_check->setChecked(false);
    ui::find_window_widgets(*window).avoid_clients_tab->set_avoided_clients(
        {QStringLiteral("mallory")});
    ui::find_window_widgets(*window).avoid_clients_tab->enable_avoid_clients_check->setChecked(
        false);
    ui::find_window_widgets(*window).subjects_tab->set_ignored_subjects(
        {QStringLiteral("Physics")});
    ui::find_window_widgets(*window).keywords_tab->set_ignored_keywords({QStringLiteral("essay")});
    ui::find_window_widgets(*window).keywords_tab->enable_keyword_filtering_check->setChecked(
        false);
    ui::find_window_widgets(*window).sponsor_bids_tab->enable_sponsor_bids_check->setChecked(true);
    ui::find_window_widgets(*window).sponsor_bids_tab->set_sponsor_bid_mode(
        QStringLiteral("Fixed Sponsor Amount"));
    ui::find_window_widgets(*window).sponsor_bids_tab->fixed_sponsor_amount_spin->setValue(1.25);
    ui::find_window_widgets(*window).sponsor_bids_tab->enable_max_sponsor_cap_check->setChecked(
        true);
    ui::find_window_widgets(*window).sponsor_bids_tab->max_sponsor_cap_amount_spin->setValue(3.5);
    ui::find_window_widgets(*window)
        .sponsor_bids_tab->enable_daily_sponsor_budget_check->setChecked(true);
    ui::find_window_widgets(*window).sponsor_bids_tab->daily_sponsor_budget_amount_spin->setValue(
        2.75);
    ui::find_window_widgets(*window).auto_message_tab->set_custom_messages(
        {QStringLiteral("Hello!")});
    ui::find_window_widgets(*window).auto_message_tab->enable_auto_messaging_check->setChecked(
        true);
    ui::find_window_widgets(*window).clients_log_tab->set_auto_clear_interval(
        QStringLiteral("3 days"));
    // Ends ticked, which the round trip needs: with the box unticked, closing would not write the
    // filters.
    ui::find_window_widgets(*window).save_filter_settings_check->setChecked(false);
    ui::find_window_widgets(*window).save_filter_settings_check->setChecked(true);
    ui::find_window_widgets(*window).save_credentials_check->setChecked(true);
    // Taken before closing, as the record the relaunched window has to reproduce.
    browser::SettingsRecord before = window->get_current_settings();
    // No explicit save is made; closing the window has to do it.
    QVERIFY(window->close());
    window.reset();

    auto relaunched = fixture.make_window();
    browser::SettingsRecord after = relaunched->get_current_settings();
    // "Enable Sponsor Bids" is never stored: every launch starts with it unticked.
    QCOMPARE(after["enable_sponsor_bids"].get<bool>(), false);
    // Brought into line with the one key that is meant to differ, so that everything else can be
    // compared at once.
    before["enable_sponsor_bids"] = false;
    // Compared as text, so a failure prints both records.
    QCOMPARE(QString::fromStdString(after.dump()), QString::fromStdString(before.dump()));
    QCOMPARE(ui::find_window_widgets(*relaunched).username_edit->text(), QStringLiteral("carol"));
    QCOMPARE(ui::find_window_widgets(*relaunched).password_edit->text(), QStringLiteral("pw"));
    QCOMPARE(ui::find_window_widgets(*relaunched).clients_log_tab->auto_clear_combo->currentText(),
             QStringLiteral("3 days"));
    // The box is disabled because the minimum budget is set to be ignored, but its amount must
    // still come back.
    QVERIFY(!ui::find_window_widgets(*relaunched).min_budget_spin->isEnabled());
    QCOMPARE(ui::find_window_widgets(*relaunched).min_budget_spin->value(), 17.25);
    QVERIFY(!ui::find_window_widgets(*relaunched).desktop_notifications_check->isChecked());
}

// Rows fall into two groups: a usable position is kept or pulled back onto the screen, while one
// that cannot be read as a pair of coordinates leads to a centred window.
void TestSettingsFile::window_placement_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file
    // (-1, -1): centred on the screen; a coordinate of -2: against the screen's far edge.
    QTest::addColumn<QPoint>("expected");

    const QPoint centred(-1, -1);
    // Where it was: a window moved on at every start would creep across the screen.
    QTest::newRow("saved position kept")
        << QByteArray(R"({"window_position": {"x": 200, "y": 150}})") << QPoint(200, 150);
    // Only the coordinate that does not fit is changed; y stays at 100.
    QTest::newRow("past the right edge: moved back in")
        << QByteArray(R"({"window_position": {"x": 1500, "y": 100}})") << QPoint(-2, 100);
    QTest::newRow("past the bottom edge: moved back in")
        << QByteArray(R"({"window_position": {"x": 100, "y": 900}})") << QPoint(100, -2);
    QTest::newRow("on a screen that is gone: moved back in")
        << QByteArray(R"({"window_position": {"x": 5000, "y": 3000}})") << QPoint(-2, -2);
    QTest::newRow("no file") << QByteArray() << centred;
    QTest::newRow("no position") << QByteArray(R"({"min_budget": 3})") << centred;
    // Half a position is not used: the good x is dropped too.
    QTest::newRow("position without y")
        << QByteArray(R"({"window_position": {"x": 200}})") << centred;
    QTest::newRow("position not an object")
        << QByteArray(R"({"window_position": [200, 150]})") << centred;
    // The text "200" is not converted to a number, and the valid y does not save the position.
    QTest::newRow("coordinates not numbers")
        << QByteArray(R"({"window_position": {"x": "200", "y": 150}})") << centred;
    QTest::newRow("file not JSON") << QByteArray("{oops") << centred;
    // The largest 32-bit integer: adding a window width to it would overflow, so it is rejected,
    // not moved back in like 5000.
    QTest::newRow("coordinates beyond any screen")
        << QByteArray(R"({"window_position": {"x": 2147483647, "y": 150}})") << centred;
    // This is 2^64 - 1, which fits an unsigned 64-bit integer but turns negative when forced into
    // a signed one. It must count as out of reach and not as a small negative position.
    QTest::newRow("coordinate beyond 64 bits")
        << QByteArray(R"({"window_position": {"x": 18446744073709551615, "y": 150}})") << centred;
    // A small negative value is a real position and is pulled to the near edge, unlike the
    // unusable numbers above.
    QTest::newRow("negative position: moved back in")
        << QByteArray(R"({"window_position": {"x": -20, "y": 0}})") << QPoint(0, 0);
    // The position itself is valid, but the object and 70 arrays make 71 levels, so the whole file
    // is refused and the window is centred.
    QTest::newRow("file nested too deep") << R"({"window_position": {"x": 200, "y": 150}, "z": )" +
                                                 QByteArray(70, '[') + QByteArray(70, ']') + "}"
                                          << centred;
}

void TestSettingsFile::window_placement() {
    QFETCH(QByteArray, file);
    QFETCH(QPoint, expected);
    WindowFixture fixture;
    // An empty array stands for no file at all; writing it would create an empty file, which is a
    // different case.
    if (!file.isEmpty()) {
        fixture.write_settings(file);
    }
    auto window = fixture.make_window();
    // The marker for a centred window is handled first and returns, so it is never compared as a
    // real position.
    if (expected == QPoint(-1, -1)) {
        QCOMPARE(window->frameGeometry().center(), fixture.screen.center());
        return;
    }
    const QSize size = window->frameGeometry().size();
    if (expected.x() == -2) {
        // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 999, a frame
        // 300 wide ends up at 999 + 1 - 300 = 700.
        expected.setX(fixture.screen.right() + 1 - size.width());
    }
    if (expected.y() == -2) {
        expected.setY(fixture.screen.bottom() + 1 - size.height());
    }
    QCOMPARE(window->pos(), expected);
    // Checks the frame with its borders, not just the corner, so a window hanging over an edge
    // fails.
    QVERIFY(fixture.screen.contains(window->frameGeometry()));
}

// Saved at close and opened again, the window comes back where it was.
void TestSettingsFile::window_position_does_not_creep() {
    WindowFixture fixture;
    fixture.write_settings(R"({"window_position": {"x": 321, "y": 123}})");
    // Several rounds, because a shift of a few pixels at each start, such as the height of a title
    // bar, adds up only through repeated saving and loading.
    for (int start = 0; start < 3; ++start) {
        // Made inside the loop, so each pass destroys its window and the next one reads the
        // position just saved.
        auto window = fixture.make_window();
        QCOMPARE(window->pos(), QPoint(321, 123));
        QVERIFY(window->save_settings());
    }
}

// Every row of the settings table that shows a value: its default is what a window with no file
// shows, so a key added with the wrong default is caught here.
void TestSettingsFile::table_defaults_are_what_a_new_window_shows_data() {
    QTest::addColumn<int>("row");
    const auto& table = ui::settings_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Rows without a getter have nothing to read from the window, and a null default names no
        // value to compare, so both kinds are left out.
        if (table[i].get && !table[i].default_value.is_null()) {
            // The key names the row, so a failure points straight at the setting.
            QTest::newRow(table[i].key) << static_cast<int>(i);
        }
    }
}

void TestSettingsFile::table_defaults_are_what_a_new_window_shows() {
    QFETCH(int, row);
    const ui::SettingRow& setting = ui::settings_table()[static_cast<std::size_t>(row)];
    WindowFixture fixture;
    auto window = fixture.make_window();
    // Comparing the dumps checks the type too: a default of 10 does not equal a shown 10.0,
    // because the texts differ.
    QCOMPARE(QString::fromStdString(setting.get(*window).dump()),
             QString::fromStdString(setting.default_value.dump()));
}

// A number far outside a row's range loads as the nearest end of it: the table's range is no
// wider than what the window's box takes.
void TestSettingsFile::numbers_load_within_the_table_range_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("above");
    const auto& table = ui::settings_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Needs a setter as well as a range: a row that is written but not loaded could not show
        // the clamped number.
        if (table[i].range && table[i].set) {
            const QByteArray key(table[i].key);
            QTest::newRow(key + " above") << static_cast<int>(i) << true;
            QTest::newRow(key + " below") << static_cast<int>(i) << false;
        }
    }
}

void TestSettingsFile::numbers_load_within_the_table_range() {
    QFETCH(int, row);
    QFETCH(bool, above);
    const ui::SettingRow& setting = ui::settings_table()[static_cast<std::size_t>(row)];
    const double end = above ? setting.range->high : setting.range->low;
    WindowFixture fixture;
    Json file = Json::object();
    // Goes a million beyond the end. For min_budget, 1000 becomes 1001000 and must load as 1000,
    // and 0 becomes -1000000 and must load as 0.
    file[setting.key] = above ? end + 1.0e6 : end - 1.0e6;
    fixture.write_settings(QByteArray::fromStdString(file.dump()));
    auto window = fixture.make_window();
    // Read as double for whole-number rows too, so one comparison serves both kinds of box.
    QCOMPARE(setting.get(*window).get<double>(), end);
}

// Each box bound to a ranged key holds exactly the schema's range: a value handed to the box past
// either end (bypassing the load's own clamping) comes back as that end.
void TestSettingsFile::boxes_take_their_range_from_the_schema_data() {
    // Uses the same rows as the loading test, so a newly added ranged setting is covered by both.
    numbers_load_within_the_table_range_data();
}

void TestSettingsFile::boxes_take_their_range_from_the_schema() {
    QFETCH(int, row);
    QFETCH(bool, above);
    const ui::SettingRow& setting = ui::settings_table()[static_cast<std::size_t>(row)];
    // Taken from the schema and not from the table row, so a box bound to some other range is
    // noticed. The lookup is dereferenced at once, so each key used here must have a range in the
    // schema.
    const browser::settings::NumberRange range = *browser::settings::schema_row(setting.key).range;
    WindowFixture fixture;
    auto window = fixture.make_window();
    const double end = above ? range.high : range.low;
    // The setter must accept the number although it is out of range; the box itself then limits
    // it, which the next line reads back.
    QVERIFY(setting.set(*window, Json(above ? end + 1.0e6 : end - 1.0e6)));
    QCOMPARE(setting.get(*window).get<double>(), end);
}

QBB_TEST_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
