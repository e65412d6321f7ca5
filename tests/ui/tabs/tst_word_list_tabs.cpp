// The avoid-clients and keywords tabs: one list editor, two normalisation and duplicate rules.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "common/prompt_recorder.h"
#include "common/test_main.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/keywords_tab.h"

using ui::AvoidClientsTab;
using ui::KeywordsTab;

namespace {

// Types `text` into the field the way the tutor does and presses the add button. A tab key would
// move the focus, so text holding tabs is pasted instead.
void type_and_add(QLineEdit* edit, QPushButton* add, const QString& text) {
    edit->clear();
    if (text.contains(QLatin1Char('\t'))) {
        // setText replaces the whole content at once and sends no key events, so a tab reaches the
        // field as an ordinary character.
        edit->setText(text);
    } else {
        QTest::keyClicks(edit, text);
    }
    // Checks that the field took the text unchanged before the button is pressed. On a mismatch
    // QCOMPARE returns from this helper only, so the click is skipped while the calling test
    // carries on.
    QCOMPARE(edit->text(), text);
    QTest::mouseClick(add, Qt::LeftButton);
}

// Click on the first row, Ctrl-click on the others.
void select_rows(QListWidget* list, const QList<int>& indexes) {
    // A plain click replaces the selection and a Ctrl-click toggles one row, so the indexes must
    // differ from each other: a row named twice would end up unselected.
    bool first = true;
    for (int index : indexes) {
        // visualItemRect answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the list itself. The rows need a layout, so callers show the tab
        // first.
        const QRect rect = list->visualItemRect(list->item(index));
        QTest::mouseClick(list->viewport(), Qt::LeftButton,
                          first ? Qt::KeyboardModifiers() : Qt::ControlModifier, rect.center());
        first = false;
    }
}

// Lets one test body run against both tabs through the members of their common base: prompt, edit,
// add_button and rows(). The `keywords` column of the data tables picks the class.
std::unique_ptr<ui::WordListTab> make_tab(bool keywords) {
    if (keywords) {
        return std::make_unique<KeywordsTab>();
    }
    return std::make_unique<AvoidClientsTab>();
}

}  // namespace

// QtTest runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row. Because Q_OBJECT stands
// in a .cpp file, the generated .moc has to be included at the end.
class TestWordListTabs : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void defaults();

    void entries_are_normalised_data();
    void entries_are_normalised();
    void duplicates_are_refused_data();
    void duplicates_are_refused();
    void blank_entries_are_refused_data();
    void blank_entries_are_refused();

    void remove_takes_every_selected_row();
    void remove_without_selection_is_refused();
    void enter_in_the_field_adds_nothing();
    void stored_rows_are_trimmed_and_blanks_skipped();
};

void TestWordListTabs::defaults() {
    AvoidClientsTab clients;
    KeywordsTab keywords;
    QVERIFY(clients.enable_avoid_clients_check->isChecked());
    QVERIFY(keywords.enable_keyword_filtering_check->isChecked());
    QCOMPARE(clients.new_avoid_client_edit->placeholderText(),
             QStringLiteral("Enter client name to add"));
    QCOMPARE(keywords.new_keyword_edit->placeholderText(),
             QStringLiteral("Enter keyword to ignore"));
    // select_rows depends on this mode: in single selection a Ctrl-click could not add a second
    // row.
    QCOMPARE(clients.avoid_clients_list_widget->selectionMode(),
             QAbstractItemView::ExtendedSelection);
    QCOMPARE(keywords.ignored_keywords_list_widget->selectionMode(),
             QAbstractItemView::ExtendedSelection);
}

void TestWordListTabs::entries_are_normalised_data() {
    QTest::addColumn<bool>("keywords");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // The tab and the trailing space go and the two inner spaces become one, giving "John Smith".
    // The tab also sends this row down the setText path of type_and_add.
    QTest::newRow("client: tab, two inner spaces, trailing space") << false << "\tJohn  Smith "
                                                                   << "John Smith";
    QTest::newRow("client: case kept") << false << "mcDonald"
                                       << "mcDonald";
    QTest::newRow("client: inner tab") << false << "Ann\tLee"
                                       << "Ann Lee";
    // A non-breaking space counts as white space here, so a run of two becomes one ordinary space.
    QTest::newRow("client: non-breaking space run")
        << false << QString::fromUtf8("Ann\u00a0\u00a0Lee") << "Ann Lee";
    QTest::newRow("keyword: two capitalised words, several spaces") << true << "Lab    Report"
                                                                    << "lab report";
    QTest::newRow("keyword: surrounding white space") << true << "  ESSAY\t"
                                                      << "essay";
    // Lower-casing has to cover letters outside ASCII, so an ASCII-only conversion would fail this
    // row.
    QTest::newRow("keyword: non-ASCII capitals")
        << true << QString::fromUtf8("ÉTUDE") << QString::fromUtf8("étude");
}

void TestWordListTabs::entries_are_normalised() {
    QFETCH(bool, keywords);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const auto tab = make_tab(keywords);
    PromptRecorder prompts;
    tab->prompt = prompts.function();
    type_and_add(tab->edit, tab->add_button, typed);
    // Comparing the whole list also shows that the entry was added once and as a single row.
    QCOMPARE(tab->rows(), QStringList{stored});
    // An accepted entry empties the field and asks nothing, whereas a refused one leaves its text
    // and records a prompt.
    QVERIFY(tab->edit->text().isEmpty());
    QVERIFY(prompts.prompts.empty());
}

void TestWordListTabs::duplicates_are_refused_data() {
    QTest::addColumn<bool>("keywords");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Client names: regardless of case, the first form kept.
    QTest::newRow("client names") << false << QStringList{"John Smith", "Mary", " JOHN   smith"}
                                  << QStringList{"John Smith", "Mary"} << "Duplicate Client"
                                  << "'JOHN smith' is already in the list.";
    // Keywords: exactly, after lower-casing.
    QTest::newRow("keywords") << true << QStringList{"Lab  Report", "LAB REPORT", "lab reports"}
                              << QStringList{"lab report", "lab reports"} << "Duplicate Keyword"
                              << "'lab report' is already in the list.";
}

// Each data row must cause exactly one refusal. The last check depends on where it falls: the
// client row ends with the refused " JOHN   smith", which stays in the field, while the keyword
// row ends with the accepted "lab reports", which leaves the field empty.
void TestWordListTabs::duplicates_are_refused() {
    QFETCH(bool, keywords);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, rows);
    const auto tab = make_tab(keywords);
    PromptRecorder prompts;
    tab->prompt = prompts.function();
    for (const QString& entry : typed) {
        type_and_add(tab->edit, tab->add_button, entry);
    }
    QCOMPARE(tab->rows(), rows);
    QCOMPARE(prompts.prompts.size(), std::size_t(1));
    QCOMPARE(prompts.prompts[0].icon, QMessageBox::Information);
    // QTEST compares with the named column of the current data row, so title and text need no
    // QFETCH.
    QTEST(prompts.prompts[0].title, "title");
    QTEST(prompts.prompts[0].text, "text");
    // The field keeps what was typed, so the tutor can correct it.
    QCOMPARE(tab->edit->text(), typed.last() == rows.last() ? QString() : typed.last());
}

void TestWordListTabs::blank_entries_are_refused_data() {
    QTest::addColumn<bool>("keywords");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("client, spaces") << false << "   "
                                    << "Empty Name"
                                    << "Client name cannot be empty.";
    QTest::newRow("client, nothing") << false << ""
                                     << "Empty Name"
                                     << "Client name cannot be empty.";
    QTest::newRow("keyword, tab and spaces") << true << " \t "
                                             << "Empty Keyword"
                                             << "Keyword cannot be empty.";
}

// Both tabs exist and share one recorder, so the single expected prompt and the two empty lists
// also show that the other tab did not react.
void TestWordListTabs::blank_entries_are_refused() {
    QFETCH(bool, keywords);
    QFETCH(QString, typed);
    PromptRecorder prompts;
    AvoidClientsTab clients_tab;
    KeywordsTab keywords_tab;
    clients_tab.prompt = prompts.function();
    keywords_tab.prompt = prompts.function();
    QLineEdit* edit = keywords ? keywords_tab.new_keyword_edit : clients_tab.new_avoid_client_edit;
    QPushButton* add =
        keywords ? keywords_tab.add_keyword_button : clients_tab.add_avoid_client_button;
    // The text is set directly, since one row holds a tab. It must still be there unchanged after
    // the refusal.
    edit->setText(typed);
    QTest::mouseClick(add, Qt::LeftButton);

    QCOMPARE(prompts.prompts.size(), std::size_t(1));
    QCOMPARE(prompts.prompts[0].icon, QMessageBox::Warning);
    QTEST(prompts.prompts[0].title, "title");
    QTEST(prompts.prompts[0].text, "text");
    QCOMPARE(clients_tab.avoid_clients_list_widget->count(), 0);
    QCOMPARE(keywords_tab.ignored_keywords_list_widget->count(), 0);
    QCOMPARE(edit->text(), typed);
}

void TestWordListTabs::remove_takes_every_selected_row() {
    AvoidClientsTab tab;
    tab.set_avoided_clients({"a", "b", "c", "d", "e"});
    tab.show();
    // The rows are deliberately not adjacent. Deleting by ascending original index would shift the
    // later rows: after "a" is gone, index 2 is "d" and not "c". The right result is "b" and "d".
    select_rows(tab.avoid_clients_list_widget, {0, 2, 4});
    QCOMPARE(tab.avoid_clients_list_widget->selectedItems().size(), 3);
    QTest::mouseClick(tab.remove_avoid_client_button, Qt::LeftButton);
    QCOMPARE(tab.avoided_clients(), (QStringList{"b", "d"}));

    KeywordsTab keywords;
    keywords.set_ignored_keywords({"x", "y", "z"});
    keywords.show();
    // The second case takes neighbouring rows up to the end of the list.
    select_rows(keywords.ignored_keywords_list_widget, {1, 2});
    QTest::mouseClick(keywords.remove_keyword_button, Qt::LeftButton);
    QCOMPARE(keywords.ignored_keywords(), QStringList{"x"});
}

// The recorder is shared, so the prompts arrive in click order: clients at index 0, keywords at
// index 1.
void TestWordListTabs::remove_without_selection_is_refused() {
    PromptRecorder prompts;
    AvoidClientsTab clients;
    clients.prompt = prompts.function();
    clients.set_avoided_clients({"a", "b"});
    QTest::mouseClick(clients.remove_avoid_client_button, Qt::LeftButton);
    KeywordsTab keywords;
    keywords.prompt = prompts.function();
    keywords.set_ignored_keywords({"x"});
    QTest::mouseClick(keywords.remove_keyword_button, Qt::LeftButton);

    QCOMPARE(clients.avoided_clients(), (QStringList{"a", "b"}));
    QCOMPARE(keywords.ignored_keywords(), QStringList{"x"});
    QCOMPARE(prompts.prompts.size(), std::size_t(2));
    for (const ui::Prompt& prompt : prompts.prompts) {
        QCOMPARE(prompt.icon, QMessageBox::Information);
        QCOMPARE(prompt.title, QStringLiteral("No Selection"));
    }
    QCOMPARE(prompts.prompts[0].text, QStringLiteral("Please select client(s) to remove."));
    QCOMPARE(prompts.prompts[1].text, QStringLiteral("Please select keyword(s) to remove."));
}

void TestWordListTabs::enter_in_the_field_adds_nothing() {
    PromptRecorder prompts;
    AvoidClientsTab clients;
    clients.prompt = prompts.function();
    clients.show();
    QTest::keyClicks(clients.new_avoid_client_edit, "Mary");
    // Qt reports the main Return key and the keypad's Enter as different key codes, so both are
    // tried.
    QTest::keyClick(clients.new_avoid_client_edit, Qt::Key_Return);
    QTest::keyClick(clients.new_avoid_client_edit, Qt::Key_Enter);
    KeywordsTab keywords;
    keywords.prompt = prompts.function();
    keywords.show();
    QTest::keyClicks(keywords.new_keyword_edit, "essay");
    QTest::keyClick(keywords.new_keyword_edit, Qt::Key_Return);

    QCOMPARE(clients.avoid_clients_list_widget->count(), 0);
    // The typed name must survive the key presses, ready for the add button.
    QCOMPARE(clients.new_avoid_client_edit->text(), QStringLiteral("Mary"));
    QCOMPARE(keywords.ignored_keywords_list_widget->count(), 0);
    QVERIFY(prompts.prompts.empty());
}

void TestWordListTabs::stored_rows_are_trimmed_and_blanks_skipped() {
    AvoidClientsTab clients;
    clients.set_avoided_clients({"Old"});
    // The second call replaces the first list, so "Old" disappears. The blank and the empty string
    // give no row.
    clients.set_avoided_clients({"  John Smith ", "   ", "", "Mary  Ann"});
    // Stored rows are taken as stored apart from their ends: no collapsing, no duplicate test.
    QCOMPARE(clients.avoided_clients(), (QStringList{"John Smith", "Mary  Ann"}));
    // Appending accepts "john smith" beside "John Smith", which the add button would refuse as a
    // duplicate.
    clients.append_stored_avoided_client(" john smith ");
    QCOMPARE(clients.avoided_clients(), (QStringList{"John Smith", "Mary  Ann", "john smith"}));

    KeywordsTab keywords;
    // "Essay" keeps its capital: lower-casing belongs to typed keywords and is not applied to
    // stored ones.
    keywords.set_ignored_keywords({" Essay ", "\t"});
    QCOMPARE(keywords.ignored_keywords(), QStringList{"Essay"});
}

QBB_TEST_MAIN(TestWordListTabs)
#include "tst_word_list_tabs.moc"
