// The subject catalogue loader and the subjects tab.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "common/prompt_recorder.h"
#include "common/test_main.h"
#include "ui/tabs/subject_catalogue.h"
#include "ui/tabs/subjects_tab.h"

using ui::SubjectCatalogue;
using ui::SubjectEntry;
using ui::SubjectsTab;

// Lets a whole list of entries be one test data column, which QTEST then compares as a single
// value.
Q_DECLARE_METATYPE(QVector<SubjectEntry>)

// Declared before the test data: moc stops reading at raw string literals.
class TestSubjectsTab : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();

    void catalogue_is_sorted_by_character_code();
    void elements_are_read_by_the_format_rules_data();
    void elements_are_read_by_the_format_rules();
    void later_duplicate_name_wins_in_the_map();
    void failures_give_their_placeholder_data();
    void failures_give_their_placeholder();
    void missing_file_gives_default_placeholder();
    void file_vanishing_before_reading_gives_not_found_error();
    void unreadable_file_gives_unknown_error();
    void shipped_catalogue_loads_sorted();

    void combo_lists_the_catalogue_and_add_appends();
    void add_refuses_duplicates_exactly();
    void error_placeholder_disables_and_refuses_adding();
    void default_placeholder_can_be_added();
    void fragments_and_unknown_names_follow_the_list();
    void remove_selected_and_refusal();

  private:
    // Owns the directory, which is deleted with its content when the next init() replaces it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Points into dir_, so both have to be set together. The file itself does not exist until a
    // test writes it.
    QString path_;
};

namespace {

// What one load returns together with the lines it logged, so a test can check both from a single
// call.
struct Loaded {
    SubjectCatalogue catalogue;
    QStringList log;
};

// Replaces earlier content. The file is closed when the function ends, so the loader called next
// reads the full text.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Collects each log line in order. before_read is handed on to the loader and lets a test change
// the disk in the middle of a load; by default it is empty.
Loaded load(const QString& path, const std::function<void()>& before_read = {}) {
    Loaded loaded;
    loaded.catalogue = ui::load_subjects_from_json(
        path, [&](const QString& line) { loaded.log << line; }, before_read);
    return loaded;
}

QStringList rows(const QListWidget* list) {
    QStringList result;
    for (int i = 0; i < list->count(); ++i) {
        result << list->item(i)->text();
    }
    return result;
}

// Builds a catalogue without a file, for the tests of the tab. insert() replaces an earlier value,
// so with duplicate names the later fragment stays in the map, as in the loader.
SubjectCatalogue catalogue_of(const QVector<SubjectEntry>& entries) {
    SubjectCatalogue catalogue;
    catalogue.subjects_data = entries;
    for (const SubjectEntry& entry : entries) {
        catalogue.subject_name_to_fragment_map.insert(entry.subject, entry.url_fragment);
    }
    return catalogue;
}

// Deliberately out of order and with one lower-case name, so the sorting shows. The extra "id" key
// must be ignored.
const QByteArray THREE_SUBJECTS = R"([
    {"subject": "accounting", "url": "https://www.quillory.com/fields/accounting"},
    {"subject": "Biology", "url": "https://www.quillory.com/fields/biology", "id": 7},
    {"subject": "Art", "url": "https://www.quillory.com/fields/art"}
])";

}  // namespace

void TestSubjectsTab::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The path comes from the same function that finds the shipped catalogue, and the check below
    // holds its file name fixed.
    path_ = ui::subject_catalogue_path(dir_->path());
    QCOMPARE(QFileInfo(path_).fileName(),
             QStringLiteral("quillory_subjects_with_urls_sorted.json"));
}

void TestSubjectsTab::catalogue_is_sorted_by_character_code() {
    write_file(path_, THREE_SUBJECTS);
    const Loaded loaded = load(path_);
    // Capitals come before small letters in character code order ("A" is 65, "B" 66, "a" 97), so
    // "accounting" is last although a dictionary would put it first.
    QCOMPARE(loaded.catalogue.names(), (QStringList{"Art", "Biology", "accounting"}));
    QCOMPARE(loaded.catalogue.subject_name_to_fragment_map.value("Biology"),
             QStringLiteral("biology"));
    QCOMPARE(loaded.log,
             QStringList{QStringLiteral("SUBJECTS_LOAD: Loaded 3 subjects from '%1'.").arg(path_)});
    QVERIFY(!loaded.catalogue.is_error_placeholder());
}

void TestSubjectsTab::elements_are_read_by_the_format_rules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVector<SubjectEntry>>("entries");
    // Used when the JSON is valid but leaves no usable element. It is a single ordinary entry, not
    // one of the error placeholders.
    const QVector<SubjectEntry> empty_placeholder{
        {"Default (File empty/malformed)", "default-empty"}};
    QTest::newRow("empty array") << QByteArray("[]") << empty_placeholder;
    QTest::newRow("nothing after /fields/")
        << QByteArray(R"([{"subject": "Art", "url": "https://q.example/fields/"}])")
        << empty_placeholder;
    QTest::newRow("no /fields/")
        << QByteArray(R"([{"subject": "Art", "url": "https://q.example/subjects/art"}])")
        << empty_placeholder;
    // A missing, null or empty key only skips its element. With each element skipped, the result
    // is the same as for an empty array.
    QTest::newRow("missing, null and empty keys")
        << QByteArray(R"([{"url": "https://q.example/fields/a"}, {"subject": "B"},
                          {"subject": "", "url": "https://q.example/fields/c"},
                          {"subject": null, "url": "https://q.example/fields/d"},
                          {"subject": "E", "url": ""}])")
        << empty_placeholder;
    // The skipped element leaves no trace: one entry remains and no placeholder is added beside
    // it.
    QTest::newRow("skipped elements beside a good one")
        << QByteArray(R"([{"subject": "Art", "url": "https://q.example/fields/"},
                          {"subject": "Law", "url": "https://q.example/fields/law"}])")
        << QVector<SubjectEntry>{{"Law", "law"}};
    // The fragment starts after the second "/fields/", so "mathematics" is dropped and "algebra"
    // remains.
    QTest::newRow("second /fields/ wins") << QByteArray(R"([{"subject": "Algebra",
                           "url": "https://q.example/fields/mathematics/fields/algebra"}])")
                                          << QVector<SubjectEntry>{{"Algebra", "algebra"}};
    // What follows "/fields/" is taken as it stands, with inner slashes, the trailing slash and
    // the query.
    QTest::newRow("fragment kept unchanged")
        << QByteArray(R"([{"subject": "Algebra",
                           "url": "https://q.example/fields/mathematics/algebra/?page=2"}])")
        << QVector<SubjectEntry>{{"Algebra", "mathematics/algebra/?page=2"}};
    // The name is written as a JSON escape and must come out as the real letter. The url has no
    // host, which shows that only the part from "/fields/" on matters.
    QTest::newRow("non-ASCII name")
        << QByteArray(R"([{"subject": "\u00c9conomie", "url": "/fields/economie"}])")
        << QVector<SubjectEntry>{{QString::fromUtf8("Économie"), "economie"}};
}

void TestSubjectsTab::elements_are_read_by_the_format_rules() {
    QFETCH(QByteArray, json);
    write_file(path_, json);
    const Loaded loaded = load(path_);
    QTEST(loaded.catalogue.subjects_data, "entries");
    // The tab lists names from the entries but gets fragments from the map, so the two have to
    // agree for each entry, the placeholder included.
    for (const SubjectEntry& entry : loaded.catalogue.subjects_data) {
        QCOMPARE(loaded.catalogue.subject_name_to_fragment_map.value(entry.subject),
                 entry.url_fragment);
    }
    // The count is taken from the resulting entries, so "[]" is logged as "Loaded 1 subjects"
    // because of its placeholder.
    QCOMPARE(loaded.log, QStringList{QStringLiteral("SUBJECTS_LOAD: Loaded %1 subjects from '%2'.")
                                         .arg(loaded.catalogue.subjects_data.size())
                                         .arg(path_)});
    QVERIFY(!loaded.catalogue.is_error_placeholder());
}

void TestSubjectsTab::later_duplicate_name_wins_in_the_map() {
    write_file(path_, R"([{"subject": "Physics", "url": "/fields/physics-old"},
                         {"subject": "Art", "url": "/fields/art"},
                         {"subject": "Physics", "url": "/fields/physics"}])");
    const Loaded loaded = load(path_);
    // Both stay listed, in file order among themselves; the map keeps the later fragment.
    QCOMPARE(loaded.catalogue.subjects_data,
             (QVector<SubjectEntry>{
                 {"Art", "art"}, {"Physics", "physics-old"}, {"Physics", "physics"}}));
    QCOMPARE(loaded.catalogue.subject_name_to_fragment_map.value("Physics"),
             QStringLiteral("physics"));
}

void TestSubjectsTab::failures_give_their_placeholder_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("log_start");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fragment");
    // Only the start of the message is given in the data, because the rest differs: a path here, a
    // description of the error in the other case.
    const QString decode = QStringLiteral("Error: Could not decode JSON from '");
    const QString unknown = QStringLiteral("An unexpected error occurred while loading subjects: ");
    // The text breaks off in the middle of an object. An empty file below is a decoding error too,
    // unlike an empty array, which is valid JSON.
    QTest::newRow("not JSON") << QByteArray("[{\"subject\": ") << decode << "Error: JSON Decode"
                              << "error-json";
    QTest::newRow("empty file") << QByteArray() << decode << "Error: JSON Decode"
                                << "error-json";
    // Refused while parsing, before the depth can exhaust the stack.
    QTest::newRow("nested 100 000 deep")
        << QByteArray(100000, '[') + QByteArray(100000, ']') << decode << "Error: JSON Decode"
        << "error-json";
    // Counted from the outside: the array is level 1, the object level 2, and 63 more arrays under
    // "x" make 65. The depth alone refuses the whole file, although "x" is not a key the loader
    // needs.
    QTest::newRow("an element nested 65 deep")
        << R"([{"subject": "Art", "url": "https://m.example/fields/art", "x": )" +
               QByteArray(63, '[') + QByteArray(63, ']') + "}]"
        << decode << "Error: JSON Decode"
        << "error-json";
    // The object would be a good element, but the top level has to be an array.
    QTest::newRow("top level object")
        << QByteArray(R"({"subject": "Art", "url": "/fields/art"})") << unknown << "Error: Unknown"
        << "error-unknown";
    // One element of the wrong kind fails the whole load, so the good "Art" before it is lost too.
    // This differs from an object with missing keys, which is only skipped.
    QTest::newRow("element not an object")
        << QByteArray(R"([{"subject": "Art", "url": "/fields/art"}, "Law"])") << unknown
        << "Error: Unknown"
        << "error-unknown";
    // A number as the name is an error, whereas null, as tested above, only skips the element.
    QTest::newRow("name not a text")
        << QByteArray(R"([{"subject": 12, "url": "/fields/art"}])") << unknown << "Error: Unknown"
        << "error-unknown";
}

void TestSubjectsTab::failures_give_their_placeholder() {
    QFETCH(QByteArray, content);
    QFETCH(QString, log_start);
    QFETCH(QString, name);
    QFETCH(QString, fragment);
    write_file(path_, content);
    const Loaded loaded = load(path_);
    // The placeholder must be the only entry: nothing read before the failure may remain.
    QCOMPARE(loaded.catalogue.subjects_data, (QVector<SubjectEntry>{{name, fragment}}));
    QCOMPARE(loaded.catalogue.subject_name_to_fragment_map.value(name), fragment);
    QVERIFY(loaded.catalogue.is_error_placeholder());
    // Exactly one line, so a failed load does not also report success.
    QCOMPARE(loaded.log.size(), 1);
    QVERIFY2(loaded.log[0].startsWith(log_start), qPrintable(loaded.log[0]));
    // The decoding message has no variable part except the path, so here it can be compared in
    // full.
    if (log_start.startsWith(QStringLiteral("Error: Could not decode"))) {
        QCOMPARE(loaded.log[0],
                 QStringLiteral("Error: Could not decode JSON from '%1'. Please check its format.")
                     .arg(path_));
    }
}

void TestSubjectsTab::missing_file_gives_default_placeholder() {
    const Loaded loaded = load(path_);
    QCOMPARE(loaded.catalogue.subjects_data,
             (QVector<SubjectEntry>{{"Default (No file found)", "default"}}));
    // A missing catalogue is a normal state and not an error, which is why the tab lets this
    // placeholder be added.
    QVERIFY(!loaded.catalogue.is_error_placeholder());
    QCOMPARE(
        loaded.log,
        QStringList{QStringLiteral("Error: Subject file '%1' not found. Subject filtering will be "
                                   "limited.")
                        .arg(path_)});
    // Loading only reads; it must not create the file it did not find.
    QVERIFY(!QFile::exists(path_));
}

void TestSubjectsTab::file_vanishing_before_reading_gives_not_found_error() {
    write_file(path_, THREE_SUBJECTS);
    // The hook runs after the loader has found the file and before it opens it. Deleting the file
    // there gives the error placeholder, not the default one for a file that was missing from the
    // start.
    const Loaded loaded = load(path_, [this] { QVERIFY(QFile::remove(path_)); });
    QCOMPARE(loaded.catalogue.subjects_data,
             (QVector<SubjectEntry>{{"Error: File Not Found", "error-fnf"}}));
    QVERIFY(loaded.catalogue.is_error_placeholder());
    QCOMPARE(loaded.log, QStringList{QStringLiteral("Error: Subject file '%1' not found. Please "
                                                    "ensure it's in the correct location.")
                                         .arg(path_)});
}

void TestSubjectsTab::unreadable_file_gives_unknown_error() {
    // A folder where the file should be: it exists, but cannot be read as a file.
    QVERIFY(QDir().mkpath(path_));
    const Loaded loaded = load(path_);
    QCOMPARE(loaded.catalogue.subjects_data,
             (QVector<SubjectEntry>{{"Error: Unknown", "error-unknown"}}));
    QCOMPARE(loaded.log.size(), 1);
    QVERIFY2(loaded.log[0].startsWith(
                 QStringLiteral("An unexpected error occurred while loading subjects: ")),
             qPrintable(loaded.log[0]));
}

void TestSubjectsTab::shipped_catalogue_loads_sorted() {
    // Reads the real catalogue from the resource directory, so this test also fails when somebody
    // breaks that file.
    const Loaded loaded = load(ui::subject_catalogue_path(QStringLiteral(QBB_RESOURCE_DIR)));
    // The log is printed on failure, because it holds the reason why the loader fell back to a
    // placeholder.
    QVERIFY2(loaded.catalogue.subjects_data.size() > 20, qPrintable(loaded.log.join('\n')));
    QVERIFY(!loaded.catalogue.is_error_placeholder());
    // QString's own "less than" compares character codes, which is the order the loader has to
    // produce.
    QStringList sorted = loaded.catalogue.names();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(loaded.catalogue.names(), sorted);
    // Every name is unique, so every listed subject has its own fragment.
    QCOMPARE(loaded.catalogue.subject_name_to_fragment_map.size(),
             loaded.catalogue.subjects_data.size());
    QVERIFY(loaded.log.last().startsWith(QStringLiteral("SUBJECTS_LOAD: Loaded ")));
}

void TestSubjectsTab::combo_lists_the_catalogue_and_add_appends() {
    write_file(path_, THREE_SUBJECTS);
    SubjectsTab tab(load(path_).catalogue);
    // Filtering is on in a new tab, before any settings are applied.
    QVERIFY(tab.enable_subject_filtering_check->isChecked());
    QStringList combo_items;
    for (int i = 0; i < tab.ignored_subjects_combo->count(); ++i) {
        combo_items << tab.ignored_subjects_combo->itemText(i);
    }
    QCOMPARE(combo_items, (QStringList{"Art", "Biology", "accounting"}));
    QVERIFY(tab.add_ignored_subject_button->isEnabled());

    // The last name is added before the first, so the result shows that the ignore list keeps the
    // order of adding and not that of the catalogue.
    tab.ignored_subjects_combo->setCurrentIndex(2);
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);
    tab.ignored_subjects_combo->setCurrentIndex(0);
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);
    QCOMPARE(tab.ignored_subjects(), (QStringList{"accounting", "Art"}));
    // Adding leaves the combo's choice alone; the chosen subject is not taken out or moved on.
    QCOMPARE(tab.ignored_subjects_combo->currentText(), QStringLiteral("Art"));
    QCOMPARE(tab.ignored_subject_url_fragments(), (QStringList{"accounting", "art"}));
}

void TestSubjectsTab::add_refuses_duplicates_exactly() {
    SubjectsTab tab(catalogue_of({{"Art", "art"}, {"art", "art-2"}}));
    PromptRecorder prompts;
    // The recorder takes the place of the message box, so a click that prompts returns at once and
    // the prompt can be checked afterwards.
    tab.prompt = prompts.function();
    tab.ignored_subjects_combo->setCurrentIndex(0);
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);
    // "art" differs from the listed "Art" only in case and counts as another subject, so this
    // third click adds it without a prompt.
    tab.ignored_subjects_combo->setCurrentIndex(1);
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);

    QCOMPARE(tab.ignored_subjects(), (QStringList{"Art", "art"}));
    // Three clicks, one prompt: only the second one repeated a listed name.
    QCOMPARE(prompts.prompts.size(), std::size_t(1));
    QCOMPARE(prompts.prompts[0].icon, QMessageBox::Information);
    QCOMPARE(prompts.prompts[0].title, QStringLiteral("Duplicate Subject"));
    QCOMPARE(prompts.prompts[0].text, QStringLiteral("'Art' is already in the ignore list."));
}

void TestSubjectsTab::error_placeholder_disables_and_refuses_adding() {
    write_file(path_, "not json");
    SubjectsTab tab(load(path_).catalogue);
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    QCOMPARE(tab.ignored_subjects_combo->currentText(), QStringLiteral("Error: JSON Decode"));
    // The tab looks at the catalogue when it is built and greys out the button if an error
    // placeholder is in it.
    QVERIFY(!tab.add_ignored_subject_button->isEnabled());
    // Even when called directly, the placeholder is refused.
    tab.on_add_ignored_subject_clicked();
    QCOMPARE(tab.ignored_subjects_list_widget->count(), 0);
    QCOMPARE(prompts.prompts.size(), std::size_t(1));
    QCOMPARE(prompts.prompts[0].icon, QMessageBox::Warning);
    QCOMPARE(prompts.prompts[0].title, QStringLiteral("Invalid Subject"));
    QCOMPARE(prompts.prompts[0].text,
             QStringLiteral("Cannot add an invalid or placeholder subject."));

    // An empty catalogue entry is refused the same way.
    SubjectsTab empty_tab(catalogue_of({{"", "x"}}));
    // The same recorder serves both tabs, so the count below goes on from 1 to 2.
    empty_tab.prompt = prompts.function();
    empty_tab.on_add_ignored_subject_clicked();
    QCOMPARE(empty_tab.ignored_subjects_list_widget->count(), 0);
    QCOMPARE(prompts.prompts.size(), std::size_t(2));
}

void TestSubjectsTab::default_placeholder_can_be_added() {
    SubjectsTab tab(load(path_).catalogue);  // no file
    // Unlike the error placeholders, the default one is treated as an ordinary subject from here
    // on: it can be added, and its fragment "default" is passed on.
    QVERIFY(tab.add_ignored_subject_button->isEnabled());
    QTest::mouseClick(tab.add_ignored_subject_button, Qt::LeftButton);
    QCOMPARE(tab.ignored_subjects(), QStringList{"Default (No file found)"});
    QCOMPARE(tab.ignored_subject_url_fragments(), QStringList{"default"});
}

void TestSubjectsTab::fragments_and_unknown_names_follow_the_list() {
    SubjectsTab tab(catalogue_of({{"Art", "art"}, {"Law", "social/law"}}));
    // Stored names are trimmed and blank ones dropped, but duplicates and names missing from the
    // catalogue stay: six inputs become "Law", "Alchemy", "Art", "Law".
    tab.set_ignored_subjects({" Law ", "", "Alchemy", "Art", "   ", "Law"});
    QCOMPARE(tab.ignored_subjects(), (QStringList{"Law", "Alchemy", "Art", "Law"}));
    // One fragment for each known name, in list order and with the duplicate repeated. "Alchemy"
    // has none and is left out instead of giving an empty text.
    QCOMPARE(tab.ignored_subject_url_fragments(), (QStringList{"social/law", "art", "social/law"}));
    QCOMPARE(tab.unknown_ignored_subjects(), QStringList{"Alchemy"});
    // Sent whatever the switch says.
    tab.enable_subject_filtering_check->setChecked(false);
    QCOMPARE(tab.ignored_subject_url_fragments().size(), 3);
}

void TestSubjectsTab::remove_selected_and_refusal() {
    SubjectsTab tab(catalogue_of({{"Art", "art"}}));
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    // None of these names is in the catalogue; the list takes them all the same, and removing
    // works on rows, not on known subjects.
    tab.set_ignored_subjects({"A", "B", "C"});
    QTest::mouseClick(tab.remove_ignored_subject_button, Qt::LeftButton);
    QCOMPARE(prompts.prompts.size(), std::size_t(1));
    QCOMPARE(prompts.prompts[0].title, QStringLiteral("No Selection"));
    QCOMPARE(prompts.prompts[0].text,
             QStringLiteral("Please select subject(s) to remove from the ignore list."));
    QCOMPARE(rows(tab.ignored_subjects_list_widget), (QStringList{"A", "B", "C"}));

    // Two rows that are not neighbours. Both stay selected only if the list allows multiple
    // selection, and removing the first must not shift which row goes next.
    tab.ignored_subjects_list_widget->item(0)->setSelected(true);
    tab.ignored_subjects_list_widget->item(2)->setSelected(true);
    QTest::mouseClick(tab.remove_ignored_subject_button, Qt::LeftButton);
    QCOMPARE(rows(tab.ignored_subjects_list_widget), QStringList{"B"});
    // Still the one prompt from the empty selection: a removal that works asks nothing and reports
    // nothing.
    QCOMPARE(prompts.prompts.size(), std::size_t(1));
}

QBB_TEST_MAIN(TestSubjectsTab)
#include "tst_subjects_tab.moc"
