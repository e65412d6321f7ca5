/*
 * These tests drive one AutoMessageTab through simulated clicks and key presses, then check its
 * rows, text field, button sets and the message boxes it raised. Each test gets a freshly shown
 * tab whose prompt function is a recorder, so a box becomes a record to inspect instead of a
 * dialog that blocks. The tab has two modes, adding and editing, and the tests follow the moves
 * between them: Edit loads the selected row into the field, Save or Cancel leads back. Rows are
 * mostly seeded through set_custom_messages, so a test can begin at the step it is about.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "common/prompt_recorder.h"
#include "common/test_main.h"
#include "ui/tabs/auto_message_tab.h"

using ui::AutoMessageTab;

namespace {

// Checks first that a user could press the button, since a simulated click on a hidden or disabled
// one would prove nothing. A failed QVERIFY2 returns from this helper only, so the calling test
// still runs its next lines.
void click(QPushButton* button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton);
}

void select_row(QListWidget* list, int row) {
    // Item rectangles are in viewport coordinates, so the click has to go to the viewport and not
    // to the list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    QVERIFY(list->item(row)->isSelected());
}

// Which of the two button sets is on screen.
bool adding_buttons_shown(const AutoMessageTab& tab) {
    // All three buttons are checked, so a mixture of the two sets satisfies neither this helper
    // nor editing_buttons_shown. isVisible also needs the tab itself to be shown, which init()
    // sees to.
    return tab.add_message_button->isVisible() && !tab.save_changes_button->isVisible() &&
           !tab.cancel_button->isVisible();
}
bool editing_buttons_shown(const AutoMessageTab& tab) {
    return !tab.add_message_button->isVisible() && tab.save_changes_button->isVisible() &&
           tab.cancel_button->isVisible();
}

}  // namespace

class TestAutoMessageTab : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void starts_adding_with_an_empty_list();
    void add_trims_only_the_ends_and_allows_repeats();
    void add_refuses_blank_text_and_keeps_it();
    void edit_without_selection_is_refused_and_save_does_nothing();
    void edit_then_save_replaces_the_row_selected_at_save();
    void save_of_blank_text_keeps_edit_mode_and_cancel_keeps_rows();
    void remove_in_edit_mode_leaves_save_idle_until_a_row_is_selected();
    void remove_without_selection_is_refused();
    void enter_in_the_field_adds_nothing();
    void stored_messages_are_trimmed_and_blanks_dropped();
    void switch_with_empty_list_is_allowed();

  private:
    std::unique_ptr<AutoMessageTab> tab_;
    PromptRecorder prompts_;
};

void TestAutoMessageTab::init() {
    // Empties the records before each test, so a count of 1 later on means one box raised by that
    // test.
    prompts_ = {};
    tab_ = std::make_unique<AutoMessageTab>();
    tab_->prompt = prompts_.function();
    // Without this every isVisible check would be false and click() would refuse every button.
    tab_->show();
}

void TestAutoMessageTab::cleanup() {
    // Ends the tab while prompts_ is still alive. Left to the destructor, prompts_ would go first,
    // because it is declared after tab_.
    tab_.reset();
}

void TestAutoMessageTab::starts_adding_with_an_empty_list() {
    QVERIFY(!tab_->enable_auto_messaging_check->isChecked());
    QCOMPARE(tab_->custom_messages_list_widget->count(), 0);
    QCOMPARE(tab_->custom_messages_list_widget->selectionMode(),
             QAbstractItemView::SingleSelection);
    QVERIFY(adding_buttons_shown(*tab_));
    QVERIFY(!tab_->is_editing());
    // Edit and Remove stay enabled even with no rows; pressing them without a selection is
    // answered by a box instead.
    QVERIFY(tab_->edit_message_button->isEnabled());
    QVERIFY(tab_->remove_message_button->isEnabled());
}

void TestAutoMessageTab::add_trims_only_the_ends_and_allows_repeats() {
    // The outer spaces go and the three inner ones stay, giving "Hello   there". The second entry
    // is then an exact repeat, and both rows are kept.
    QTest::keyClicks(tab_->new_message_edit, "  Hello   there  ");
    click(tab_->add_message_button);
    QVERIFY(tab_->new_message_edit->text().isEmpty());
    QTest::keyClicks(tab_->new_message_edit, "Hello   there");
    click(tab_->add_message_button);
    QCOMPARE(tab_->custom_messages(), (QStringList{"Hello   there", "Hello   there"}));
    QVERIFY(prompts_.prompts.empty());
}

void TestAutoMessageTab::add_refuses_blank_text_and_keeps_it() {
    QTest::keyClicks(tab_->new_message_edit, "    ");
    click(tab_->add_message_button);
    QCOMPARE(tab_->custom_messages_list_widget->count(), 0);
    // The refused text stays in the field as typed, all four spaces, while a successful add
    // empties it.
    QCOMPARE(tab_->new_message_edit->text(), QStringLiteral("    "));
    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
    QCOMPARE(prompts_.prompts[0].icon, QMessageBox::Warning);
    QCOMPARE(prompts_.prompts[0].title, QStringLiteral("Empty Message"));
    QCOMPARE(prompts_.prompts[0].text, QStringLiteral("Message cannot be empty."));
}

void TestAutoMessageTab::edit_without_selection_is_refused_and_save_does_nothing() {
    tab_->set_custom_messages({"one", "two"});
    click(tab_->edit_message_button);
    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
    QCOMPARE(prompts_.prompts[0].icon, QMessageBox::Information);
    QCOMPARE(prompts_.prompts[0].title, QStringLiteral("No Selection"));
    QCOMPARE(prompts_.prompts[0].text, QStringLiteral("Please select a message to edit."));
    QVERIFY(adding_buttons_shown(*tab_));

    // Save is not on screen in adding mode; called anyway with nothing selected, it does nothing.
    tab_->new_message_edit->setText("changed");
    // Called directly because click() would fail on the hidden button.
    tab_->on_save_changes_clicked();
    QCOMPARE(tab_->custom_messages(), (QStringList{"one", "two"}));
    QCOMPARE(tab_->new_message_edit->text(), QStringLiteral("changed"));
    // Still the one box from the refused edit, so the idle save raised none of its own.
    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
}

void TestAutoMessageTab::edit_then_save_replaces_the_row_selected_at_save() {
    tab_->set_custom_messages({"first", "second", "third"});
    select_row(tab_->custom_messages_list_widget, 1);
    click(tab_->edit_message_button);
    QVERIFY(tab_->is_editing());
    QVERIFY(editing_buttons_shown(*tab_));
    QCOMPARE(tab_->new_message_edit->text(), QStringLiteral("second"));
    QVERIFY(tab_->custom_messages_list_widget->item(1)->isSelected());

    // Editing began on row 1, but the selection moves to row 2 before saving. The save goes to the
    // current selection, so "third" is replaced and "second" survives although its text was the
    // one loaded.
    select_row(tab_->custom_messages_list_widget, 2);
    // Typed keys are added to what the field holds, so the loaded text is removed first.
    tab_->new_message_edit->clear();
    QTest::keyClicks(tab_->new_message_edit, "  new text ");
    click(tab_->save_changes_button);

    QCOMPARE(tab_->custom_messages(), (QStringList{"first", "second", "new text"}));
    QVERIFY(!tab_->is_editing());
    QVERIFY(adding_buttons_shown(*tab_));
    QVERIFY(tab_->new_message_edit->text().isEmpty());
    QVERIFY(tab_->custom_messages_list_widget->selectedItems().isEmpty());
    QVERIFY(prompts_.prompts.empty());
}

void TestAutoMessageTab::save_of_blank_text_keeps_edit_mode_and_cancel_keeps_rows() {
    tab_->set_custom_messages({"first", "second"});
    select_row(tab_->custom_messages_list_widget, 0);
    click(tab_->edit_message_button);
    tab_->new_message_edit->setText("   ");
    click(tab_->save_changes_button);
    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
    QCOMPARE(prompts_.prompts[0].title, QStringLiteral("Empty Message"));
    // A refused save must not end the edit; the user can correct the text or cancel.
    QVERIFY(tab_->is_editing());
    QVERIFY(editing_buttons_shown(*tab_));

    click(tab_->cancel_button);
    QCOMPARE(tab_->custom_messages(), (QStringList{"first", "second"}));
    QVERIFY(!tab_->is_editing());
    QVERIFY(adding_buttons_shown(*tab_));
    QVERIFY(tab_->new_message_edit->text().isEmpty());
    QVERIFY(tab_->custom_messages_list_widget->selectedItems().isEmpty());
}

void TestAutoMessageTab::remove_in_edit_mode_leaves_save_idle_until_a_row_is_selected() {
    tab_->set_custom_messages({"a", "b", "c"});
    select_row(tab_->custom_messages_list_widget, 1);
    click(tab_->edit_message_button);
    click(tab_->remove_message_button);
    QCOMPARE(tab_->custom_messages(), (QStringList{"a", "c"}));
    // Removing a row can leave the list with another one selected, so the selection is cleared
    // explicitly to reach the state under test.
    tab_->custom_messages_list_widget->clearSelection();

    tab_->new_message_edit->setText("edited");
    click(tab_->save_changes_button);
    // With no row to write to, the save changes nothing, shows no box and stays in edit mode.
    QCOMPARE(tab_->custom_messages(), (QStringList{"a", "c"}));
    QVERIFY(tab_->is_editing());
    QVERIFY(prompts_.prompts.empty());

    // Any selected row will do as the target: "a" is overwritten although the edit was started on
    // "b".
    select_row(tab_->custom_messages_list_widget, 0);
    click(tab_->save_changes_button);
    QCOMPARE(tab_->custom_messages(), (QStringList{"edited", "c"}));
    QVERIFY(!tab_->is_editing());
}

void TestAutoMessageTab::remove_without_selection_is_refused() {
    tab_->set_custom_messages({"a"});
    click(tab_->remove_message_button);
    QCOMPARE(tab_->custom_messages(), QStringList{"a"});
    QCOMPARE(prompts_.prompts.size(), std::size_t(1));
    QCOMPARE(prompts_.prompts[0].icon, QMessageBox::Information);
    QCOMPARE(prompts_.prompts[0].title, QStringLiteral("No Selection"));
    QCOMPARE(prompts_.prompts[0].text, QStringLiteral("Please select message(s) to remove."));
}

void TestAutoMessageTab::enter_in_the_field_adds_nothing() {
    QTest::keyClicks(tab_->new_message_edit, "Hi");
    QTest::keyClick(tab_->new_message_edit, Qt::Key_Return);
    QCOMPARE(tab_->custom_messages_list_widget->count(), 0);
    QCOMPARE(tab_->new_message_edit->text(), QStringLiteral("Hi"));
    // Nor a double click on a row.
    tab_->set_custom_messages({"a"});
    // The row is hit at its centre, in viewport coordinates. Neither edit mode nor the field may
    // change.
    QTest::mouseDClick(tab_->custom_messages_list_widget->viewport(), Qt::LeftButton, {},
                       tab_->custom_messages_list_widget
                           ->visualItemRect(tab_->custom_messages_list_widget->item(0))
                           .center());
    QVERIFY(!tab_->is_editing());
    QCOMPARE(tab_->new_message_edit->text(), QStringLiteral("Hi"));
}

void TestAutoMessageTab::stored_messages_are_trimmed_and_blanks_dropped() {
    tab_->set_custom_messages({"old"});
    // Setting replaces the old rows instead of adding to them, and of these three entries only
    // "word" is left after trimming.
    tab_->set_custom_messages({"", "  word  ", "   "});
    QCOMPARE(tab_->custom_messages(), QStringList{"word"});
    // Appending keeps the existing row and trims the ends only, so the double space inside
    // remains.
    tab_->append_stored_custom_message("  two  words ");
    QCOMPARE(tab_->custom_messages(), (QStringList{"word", "two  words"}));
}

void TestAutoMessageTab::switch_with_empty_list_is_allowed() {
    // Clicks near the left edge, on the box itself, because the middle of a stretched check box
    // can lie outside the area that reacts.
    QTest::mouseClick(tab_->enable_auto_messaging_check, Qt::LeftButton, {},
                      QPoint(5, tab_->enable_auto_messaging_check->height() / 2));
    QVERIFY(tab_->enable_auto_messaging_check->isChecked());
    QVERIFY(tab_->custom_messages().isEmpty());
    QVERIFY(prompts_.prompts.empty());
}

QBB_TEST_MAIN(TestAutoMessageTab)
#include "tst_auto_message_tab.moc"
