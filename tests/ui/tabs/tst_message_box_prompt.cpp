// The real boxes behind the prompts, answered from a timer so no test hangs.

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <type_traits>

#include "async/task.h"
#include "common/box_loop_task.h"
#include "common/run_task.h"
#include "common/test_main.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/prompt.h"

// Drives real modal Qt boxes through ui::show_message_box and checks what each one displayed and
// what the call returned. That call blocks in the box's own event loop, so a test first arms
// answer_when_up, whose timer finds the box from inside that loop, copies what it shows into the
// test's locals and then answers it. Arming has to come before showing, or nothing would ever
// close the box. Comparisons wait until the box has closed, and the last test reaches a box
// through a tab's button instead of a direct call.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Answers the modal box once it is up: the box's own loop runs the timer, so the test waits on
// the box's showing, never on a fixed pause.
template <typename Box = QMessageBox>
void answer_when_up(QTimer& timer, std::type_identity_t<std::function<void(Box*)>> answer) {
    timer.setInterval(10);
    // The callback holds the timer by reference and lives as long as the timer does. Tests declare
    // the timer after the locals their answer captures, so it is destroyed before them.
    QObject::connect(&timer, &QTimer::timeout, [&timer, answer = std::move(answer)] {
        // The cast also gives null when the active modal widget is of another type than Box, so a
        // wrong Box means polling on without ever answering.
        auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;  // not up yet
        }
        // Stopped before answering, so one arming gives exactly one answer even if the answer
        // itself runs events.
        timer.stop();
        answer(box);
    });
    timer.start();
}

// Shows the box from inside a task, as the window's run does at its end.
async::Task<bool> show_in_a_task(ui::Prompt box) {
    // There is no co_await here: the whole life of the box fits into one uninterrupted step of the
    // task.
    co_return ui::show_message_box(nullptr, box);
}

}  // namespace

class TestMessageBoxPrompt : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void box_is_shown_and_answered_data();
    void box_is_shown_and_answered();
    void asking_forms_data();
    void asking_forms();
    void text_question_data();
    void text_question();
    void tabs_answer_with_the_real_box_by_default();
};

void TestMessageBoxPrompt::box_is_shown_and_answered_data() {
    QTest::addColumn<QMessageBox::Icon>("icon");
    // NoButton: answer with Enter, i.e. the default button.
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::addColumn<bool>("result");
    // The three notices give true when dismissed with Enter; a question gives true for Yes only.
    QTest::newRow("information") << QMessageBox::Information << QMessageBox::NoButton << true;
    QTest::newRow("warning") << QMessageBox::Warning << QMessageBox::NoButton << true;
    QTest::newRow("critical") << QMessageBox::Critical << QMessageBox::NoButton << true;
    QTest::newRow("question, Yes") << QMessageBox::Question << QMessageBox::Yes << true;
    QTest::newRow("question, No") << QMessageBox::Question << QMessageBox::No << false;
    QTest::newRow("question, Enter takes the default No")
        << QMessageBox::Question << QMessageBox::NoButton << false;
}

void TestMessageBoxPrompt::box_is_shown_and_answered() {
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::StandardButton, press);

    QString seen_title;
    QString seen_text;
    QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
    bool answered = false;
    // Shown by a task: what the box's loop starts must not belong to that task.
    const async::TokenPtr showing = async::CancellationToken::create();
    test_common::BoxLoopTask started_in_box;
    QTimer answerer;
    answer_when_up(answerer, [&](QMessageBox* box) {
        // Runs in the box's loop while show_in_a_task is still on the stack. The checks after the
        // box require this inner task to finish normally, although it is handed the showing task's
        // token.
        started_in_box.start_then_cancel(showing);
        seen_title = box->windowTitle();
        seen_text = box->text();
        seen_icon = box->icon();
        answered = true;
        if (press == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            // button() returns null for a button the box does not have, so a row may only name one
            // that its icon brings up.
            box->button(press)->click();
        }
    });

    async::Task<bool> shown = async::spawn(
        showing,
        show_in_a_task({icon, QStringLiteral("Clear Log"), QStringLiteral("Are you sure?")}));
    // Since the task never suspends, the box must already be answered and closed when spawn
    // returns.
    QVERIFY(shown.is_ready());
    const bool result = test_common::run_task(std::move(shown));
    QVERIFY(answered);
    QVERIFY(started_in_box.started());
    // The inner task may outlast the box, so events are processed until it ends; only then does
    // asking how it ended make sense.
    QTRY_VERIFY(started_in_box.ended());
    QVERIFY(started_in_box.finished_normally());
    QTEST(result, "result");
    QCOMPARE(seen_title, QStringLiteral("Clear Log"));
    QCOMPARE(seen_text, QStringLiteral("Are you sure?"));
    QCOMPARE(seen_icon, icon);
}

void TestMessageBoxPrompt::asking_forms_data() {
    QTest::addColumn<QString>("accept_button");  // empty: Yes and No
    // Pressed: the accept button ("accept"), Yes, No, or Enter ("enter").
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("result");
    QTest::newRow("download button") << "Go to Download Page"
                                     << "accept" << true;
    QTest::newRow("yes or no, Yes") << QString() << "yes" << true;
    QTest::newRow("yes or no, No") << QString() << "no" << false;
    // Enter gives true here because the prompt passes Yes as its default, while the plain question
    // in the test above falls back to No.
    QTest::newRow("yes or no, Enter takes the default Yes") << QString() << "enter" << true;
}

// The update check's two boxes: one button that leads somewhere, or Yes and No under an
// information icon; both in rich text.
void TestMessageBoxPrompt::asking_forms() {
    QFETCH(QString, accept_button);
    QFETCH(QString, press);
    QStringList captions;
    Qt::TextFormat format = Qt::PlainText;
    QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
    bool answered = false;
    QTimer answerer;
    answer_when_up(answerer, [&](QMessageBox* box) {
        answered = true;
        format = box->textFormat();
        seen_icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            captions << button->text();
        }
        if (press == QLatin1String("accept")) {
            // The first button is the right one because this form must have a single button, which
            // the captions check confirms.
            box->buttons().front()->click();
        } else if (press == QLatin1String("enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            box->button(press == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)
                ->click();
        }
    });
    ui::Prompt box{accept_button.isEmpty() ? QMessageBox::Information : QMessageBox::Critical,
                   QStringLiteral("Update Available"), QStringLiteral("<b>3.6.0</b>"),
                   QMessageBox::Yes};
    box.accept_button = accept_button;
    // Each row uses exactly one form: a caption with yes_no off, or no caption with yes_no on.
    // asks() must hold for both.
    box.yes_no = accept_button.isEmpty();
    box.text_format = Qt::RichText;
    QVERIFY(box.asks());
    const bool result = ui::show_message_box(nullptr, box);
    QVERIFY(answered);
    QTEST(result, "result");
    QCOMPARE(format, Qt::RichText);
    QCOMPARE(seen_icon, box.icon);
    if (accept_button.isEmpty()) {
        // Only the number is checked, as the texts of standard buttons are Qt's own and may carry
        // mnemonics or translations.
        QCOMPARE(captions.size(), 2);
    } else {
        QCOMPARE(captions, QStringList{accept_button});
    }
}

void TestMessageBoxPrompt::text_question_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

// The name box: a line that starts with the given text, the note under the question while
// something it comments on is typed, and the typed text as the answer only once accepted.
void TestMessageBoxPrompt::text_question() {
    QFETCH(bool, accept);
    QString title;
    QString initial;
    QString label_noted;
    QString label_plain;
    bool answered = false;
    QTimer answerer;
    // Box has to be named: the std::function parameter is not deduced, so the default QMessageBox
    // would be used and the input dialog never found.
    answer_when_up<QInputDialog>(answerer, [&](QInputDialog* dialog) {
        answered = true;
        title = dialog->windowTitle();
        initial = dialog->textValue();
        dialog->setTextValue(QStringLiteral("bad name!"));
        // Read straight after the change, so the label has to follow the text at once. "bad name!"
        // contains a space and adds a second line; "plain" gives an empty note, and the label
        // returns to the bare question without a trailing line break.
        label_noted = dialog->labelText();
        dialog->setTextValue(QStringLiteral("plain"));
        label_plain = dialog->labelText();
        if (accept) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    // A marker value: if it survives a cancelled dialog, the typed text was not written through
    // text_answer.
    QString answer = QStringLiteral("untouched");
    ui::Prompt box;
    box.icon = QMessageBox::NoIcon;
    box.title = QStringLiteral("Rename Profile");
    box.text = QStringLiteral("Enter a new name:");
    box.text_field = QStringLiteral("Work");
    box.text_answer = &answer;
    box.text_note = [](const QString& typed) {
        return typed.contains(' ') ? QStringLiteral("With a space: ") + typed : QString();
    };
    QVERIFY(box.asks());
    const bool result = ui::show_message_box(nullptr, box);
    QVERIFY(answered);
    QCOMPARE(result, accept);
    QCOMPARE(title, QStringLiteral("Rename Profile"));
    QCOMPARE(initial, QStringLiteral("Work"));
    QCOMPARE(label_noted, QStringLiteral("Enter a new name:\nWith a space: bad name!"));
    QCOMPARE(label_plain, QStringLiteral("Enter a new name:"));
    QCOMPARE(answer, accept ? QStringLiteral("plain") : QStringLiteral("untouched"));
}

void TestMessageBoxPrompt::tabs_answer_with_the_real_box_by_default() {
    ui::AvoidClientsTab tab;
    tab.show();
    QString seen_title;
    QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
    QWidget* seen_parent_window = nullptr;
    QTimer answerer;
    answer_when_up(answerer, [&](QMessageBox* box) {
        seen_title = box->windowTitle();
        seen_icon = box->icon();
        // The box's parent may be the tab or a widget inside it; window() leads to the top-level
        // widget either way, which is the tab itself as it has no parent.
        seen_parent_window = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    // The name field is still empty, which brings up the warning. The click returns only after the
    // box is closed, so the values can be compared at once; had no box appeared, the empty title
    // would fail the first comparison.
    QTest::mouseClick(tab.add_avoid_client_button, Qt::LeftButton);
    QCOMPARE(seen_title, QStringLiteral("Empty Name"));
    QCOMPARE(seen_icon, QMessageBox::Warning);
    QCOMPARE(seen_parent_window, static_cast<QWidget*>(&tab));
}

QBB_TEST_MAIN(TestMessageBoxPrompt)
#include "tst_message_box_prompt.moc"
