// The avoid-clients and keywords tabs: one list editor, two normalisation and duplicate rules.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "prompt_recorder.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/keywords_tab.h"

using ui::AvoidClientsTab;
using ui::KeywordsTab;
using ui::PromptKind;

namespace {

// Types `text` into the field the way the tutor does and presses the add button. A tab key would
// move the focus, so text holding tabs is pasted instead.
void type_and_add(QLineEdit* edit, QPushButton* add, const QString& text) {
    edit->clear();
    if (text.contains(QLatin1Char('\t'))) {
        edit->setText(text);
    } else {
        QTest::keyClicks(edit, text);
    }
    QCOMPARE(edit->text(), text);
    QTest::mouseClick(add, Qt::LeftButton);
}

// Click on the first row, Ctrl-click on the others.
void select_rows(QListWidget* list, const QList<int>& indexes) {
    bool first = true;
    for (int index : indexes) {
        const QRect rect = list->visualItemRect(list->item(index));
        QTest::mouseClick(list->viewport(), Qt::LeftButton,
                          first ? Qt::KeyboardModifiers() : Qt::ControlModifier, rect.center());
        first = false;
    }
}

}  // namespace

class TestWordListTabs : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void defaults();

    void client_names_are_normalised_data();
    void client_names_are_normalised();
    void client_duplicates_ignore_case_and_keep_first_form();
    void keywords_are_normalised_data();
    void keywords_are_normalised();
    void keyword_duplicates_are_exact_after_lower_casing();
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
    QCOMPARE(clients.avoid_clients_list_widget->selectionMode(),
             QAbstractItemView::ExtendedSelection);
    QCOMPARE(keywords.ignored_keywords_list_widget->selectionMode(),
             QAbstractItemView::ExtendedSelection);
}

void TestWordListTabs::client_names_are_normalised_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("tab, two inner spaces, trailing space") << "\tJohn  Smith "
                                                           << "John Smith";
    QTest::newRow("case kept") << "mcDonald"
                               << "mcDonald";
    QTest::newRow("inner tab") << "Ann\tLee"
                               << "Ann Lee";
    QTest::newRow("non-breaking space run") << QString::fromUtf8("Ann\u00a0\u00a0Lee") << "Ann Lee";
}

void TestWordListTabs::client_names_are_normalised() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    AvoidClientsTab tab;
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    type_and_add(tab.new_avoid_client_edit, tab.add_avoid_client_button, typed);
    QCOMPARE(tab.avoided_clients(), QStringList{stored});
    QVERIFY(tab.new_avoid_client_edit->text().isEmpty());
    QVERIFY(prompts.prompts.isEmpty());
}

void TestWordListTabs::client_duplicates_ignore_case_and_keep_first_form() {
    AvoidClientsTab tab;
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    type_and_add(tab.new_avoid_client_edit, tab.add_avoid_client_button, "John Smith");
    type_and_add(tab.new_avoid_client_edit, tab.add_avoid_client_button, "Mary");
    type_and_add(tab.new_avoid_client_edit, tab.add_avoid_client_button, " JOHN   smith");

    QCOMPARE(tab.avoided_clients(), (QStringList{"John Smith", "Mary"}));
    QCOMPARE(prompts.prompts.size(), 1);
    QCOMPARE(prompts.prompts[0].kind, PromptKind::Information);
    QCOMPARE(prompts.prompts[0].title, QStringLiteral("Duplicate Client"));
    QCOMPARE(prompts.prompts[0].text, QStringLiteral("'JOHN smith' is already in the list."));
    // The field keeps what was typed, so the tutor can correct it.
    QCOMPARE(tab.new_avoid_client_edit->text(), QStringLiteral(" JOHN   smith"));
}

void TestWordListTabs::keywords_are_normalised_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("two capitalised words, several spaces") << "Lab    Report"
                                                           << "lab report";
    QTest::newRow("surrounding white space") << "  ESSAY\t"
                                             << "essay";
    QTest::newRow("non-ASCII capitals") << QString::fromUtf8("ÉTUDE") << QString::fromUtf8("étude");
}

void TestWordListTabs::keywords_are_normalised() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    KeywordsTab tab;
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    type_and_add(tab.new_keyword_edit, tab.add_keyword_button, typed);
    QCOMPARE(tab.ignored_keywords(), QStringList{stored});
    QVERIFY(tab.new_keyword_edit->text().isEmpty());
    QVERIFY(prompts.prompts.isEmpty());
}

void TestWordListTabs::keyword_duplicates_are_exact_after_lower_casing() {
    KeywordsTab tab;
    PromptRecorder prompts;
    tab.prompt = prompts.function();
    type_and_add(tab.new_keyword_edit, tab.add_keyword_button, "Lab  Report");
    type_and_add(tab.new_keyword_edit, tab.add_keyword_button, "LAB REPORT");
    type_and_add(tab.new_keyword_edit, tab.add_keyword_button, "lab reports");

    QCOMPARE(tab.ignored_keywords(), (QStringList{"lab report", "lab reports"}));
    QCOMPARE(prompts.prompts.size(), 1);
    QCOMPARE(prompts.prompts[0].kind, PromptKind::Information);
    QCOMPARE(prompts.prompts[0].title, QStringLiteral("Duplicate Keyword"));
    QCOMPARE(prompts.prompts[0].text, QStringLiteral("'lab report' is already in the list."));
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
    edit->setText(typed);
    QTest::mouseClick(add, Qt::LeftButton);

    QCOMPARE(prompts.prompts.size(), 1);
    QCOMPARE(prompts.prompts[0].kind, PromptKind::Warning);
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
    select_rows(tab.avoid_clients_list_widget, {0, 2, 4});
    QCOMPARE(tab.avoid_clients_list_widget->selectedItems().size(), 3);
    QTest::mouseClick(tab.remove_avoid_client_button, Qt::LeftButton);
    QCOMPARE(tab.avoided_clients(), (QStringList{"b", "d"}));

    KeywordsTab keywords;
    keywords.set_ignored_keywords({"x", "y", "z"});
    keywords.show();
    select_rows(keywords.ignored_keywords_list_widget, {1, 2});
    QTest::mouseClick(keywords.remove_keyword_button, Qt::LeftButton);
    QCOMPARE(keywords.ignored_keywords(), QStringList{"x"});
}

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
    QCOMPARE(prompts.prompts.size(), 2);
    for (const PromptRecord& prompt : prompts.prompts) {
        QCOMPARE(prompt.kind, PromptKind::Information);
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
    QTest::keyClick(clients.new_avoid_client_edit, Qt::Key_Return);
    QTest::keyClick(clients.new_avoid_client_edit, Qt::Key_Enter);
    KeywordsTab keywords;
    keywords.prompt = prompts.function();
    keywords.show();
    QTest::keyClicks(keywords.new_keyword_edit, "essay");
    QTest::keyClick(keywords.new_keyword_edit, Qt::Key_Return);

    QCOMPARE(clients.avoid_clients_list_widget->count(), 0);
    QCOMPARE(clients.new_avoid_client_edit->text(), QStringLiteral("Mary"));
    QCOMPARE(keywords.ignored_keywords_list_widget->count(), 0);
    QVERIFY(prompts.prompts.isEmpty());
}

void TestWordListTabs::stored_rows_are_trimmed_and_blanks_skipped() {
    AvoidClientsTab clients;
    clients.set_avoided_clients({"Old"});
    clients.set_avoided_clients({"  John Smith ", "   ", "", "Mary  Ann"});
    // Stored rows are taken as stored apart from their ends: no collapsing, no duplicate test.
    QCOMPARE(clients.avoided_clients(), (QStringList{"John Smith", "Mary  Ann"}));
    clients.append_stored_avoided_client(" john smith ");
    QCOMPARE(clients.avoided_clients(), (QStringList{"John Smith", "Mary  Ann", "john smith"}));

    KeywordsTab keywords;
    keywords.set_ignored_keywords({" Essay ", "\t"});
    QCOMPARE(keywords.ignored_keywords(), QStringList{"Essay"});
}

QTEST_MAIN(TestWordListTabs)
#include "tst_word_list_tabs.moc"
