// The control window by keyboard and screen reader, on the offscreen platform: every input a
// screen reader can reach has a name of its own (from its label), never its value or "?";
// Return in the password field starts; Delete removes the selected list rows; the main buttons and
// the tabs have mnemonics; Tab moves through the sign-in fields in the order they are shown.
#include <QtTest>

#include "common/test_main.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "support/window_fixture.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;

class TestWindowKeysAndNames : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void every_input_has_a_name_of_its_own();
    void return_in_the_password_field_starts();
    void delete_removes_the_selected_rows();
    void main_buttons_and_tabs_have_mnemonics();
    void tab_moves_through_the_sign_in_fields_in_order();
};

namespace {

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// What a screen reader would say for a nameless input: a value, a bare "?", nothing.
QString naming_fault(QWidget* widget) {
    const QString name = accessible_name(widget).trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("no name");
    }
    if (name == QLatin1String("?")) {
        return QStringLiteral("named \"?\"");
    }
    // On Linux Qt always reports a combo box's value as its name (the label goes by a relation);
    // its own name is what other systems read.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr) {
        const QString own = combo->accessibleName();
        if (own.isEmpty() || own == combo->currentText()) {
            return QStringLiteral("named by its value \"%1\"").arg(combo->currentText());
        }
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget);
        spin != nullptr && name == spin->text()) {
        return QStringLiteral("named by its value \"%1\"").arg(name);
    }
    return {};
}

}  // namespace

void TestWindowKeysAndNames::every_input_has_a_name_of_its_own() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList faults;
    int inputs = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QLineEdit*>(widget) != nullptr ||
                           qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                           qobject_cast<QComboBox*>(widget) != nullptr ||
                           qobject_cast<QAbstractButton*>(widget) != nullptr;
        // The line edit inside a spin box or combo box is part of it, not an input of its own.
        if (!input || qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr ||
            qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
            widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        ++inputs;
        const QString fault = naming_fault(widget);
        if (!fault.isEmpty()) {
            faults << QStringLiteral("%1 \"%2\": %3")
                          .arg(QLatin1String(widget->metaObject()->className()),
                               widget->objectName().isEmpty() ? widget->toolTip().left(40)
                                                              : widget->objectName(),
                               fault);
        }
    }
    QVERIFY(inputs > 30);  // the walk reached the tabs' inputs
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QCOMPARE(accessible_name(ui::find_window_widgets(*window).password_edit),
             QStringLiteral("Password"));
    // Labels on rows around the inputs (the field beside its "?" button) reach the inputs too.
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->accessibleName(),
             QStringLiteral("Min budget"));
    QCOMPARE(ui::find_window_widgets(*window).notify_after_bid_check->accessibleName(),
             QStringLiteral("Notify after bid"));
    QCOMPARE(ui::find_window_widgets(*window).min_deadline_combo->accessibleName(),
             QStringLiteral("Min deadline"));
}

void TestWindowKeysAndNames::return_in_the_password_field_starts() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::keyClicks(ui::find_window_widgets(*window).username_edit, QStringLiteral("alice"));
    QTest::keyClicks(ui::find_window_widgets(*window).password_edit, QStringLiteral("pw"));
    QTest::keyClick(ui::find_window_widgets(*window).password_edit, Qt::Key_Return);
    QVERIFY(window->is_running());
    QCOMPARE(fixture.runner->calls, 1);
    // Again while it runs: nothing more starts.
    QTest::keyClick(ui::find_window_widgets(*window).password_edit, Qt::Key_Return);
    QCOMPARE(fixture.runner->calls, 1);
    window->on_stop_clicked();
    QTRY_VERIFY(!window->is_running());
}

void TestWindowKeysAndNames::delete_removes_the_selected_rows() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QListWidget* list = ui::find_window_widgets(*window).keywords_tab->ignored_keywords_list_widget;
    list->addItems({QStringLiteral("essay"), QStringLiteral("lab"), QStringLiteral("quiz")});
    ui::find_window_widgets(*window).tab_widget->setCurrentIndex(5);
    list->setFocus();
    list->item(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("essay"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("quiz"));
}

void TestWindowKeysAndNames::main_buttons_and_tabs_have_mnemonics() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    QStringList missing;
    QSet<QChar> taken;
    const auto check = [&](const QString& text) {
        const int amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) {
            missing << text;
            return;
        }
        const QChar key = text.at(amp + 1).toLower();
        if (taken.contains(key)) {
            missing << text + QStringLiteral(" (key taken)");
        }
        taken.insert(key);
    };
    check(ui::find_window_widgets(*window).start_button->text());
    check(ui::find_window_widgets(*window).stop_button->text());
    for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
        check(ui::find_window_widgets(*window).tab_widget->tabText(i));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
}

void TestWindowKeysAndNames::tab_moves_through_the_sign_in_fields_in_order() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ui::find_window_widgets(*window).username_edit->setFocus();
    QTRY_VERIFY(ui::find_window_widgets(*window).username_edit->hasFocus());
    const QList<QWidget*> expected = {ui::find_window_widgets(*window).password_edit,
                                      ui::find_window_widgets(*window).toggle_password_button,
                                      ui::find_window_widgets(*window).save_credentials_check,
                                      ui::find_window_widgets(*window).desktop_notifications_check};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(
            QApplication::focusWidget() == next,
            qPrintable(QApplication::focusWidget()
                           ? QLatin1String(QApplication::focusWidget()->metaObject()->className())
                           : QStringLiteral("nothing")));
    }
}

QBB_TEST_MAIN(TestWindowKeysAndNames)
#include "tst_window_keys_and_names.moc"
