#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>

#include "common/test_main.h"
#include "ui/tabs/sponsor_bids_tab.h"

using ui::SponsorBidsTab;

namespace {

// Both texts must equal the combo's items exactly, since set_sponsor_bid_mode refuses a text that
// differs even in case. Percentage is item 0 and the starting mode, fixed is item 1.
const QString PERCENTAGE = QStringLiteral("Percentage of Question Price");
const QString FIXED = QStringLiteral("Fixed Sponsor Amount");

// What the enabling rules leave on screen for one widget: shown, enabled.
struct State {
    // isVisible() is also false while the tab itself is not shown, so a State taken before show()
    // says nothing about the rules.
    bool shown;
    // isEnabled() takes disabled parents into account, so this is what the tutor could really use.
    bool enabled;
    // QCOMPARE and QTEST need an equality operator; the defaulted one compares both fields.
    bool operator==(const State&) const = default;
};

State state_of(const QWidget* widget) {
    return {widget->isVisible(), widget->isEnabled()};
}

// Brings the box to the wanted state and does nothing if it is there already, because a second
// click would undo the tick.
void tick(QCheckBox* box, bool ticked) {
    if (box->isChecked() != ticked) {
        // The tutor's click; a disabled box ignores clicks, so tick it directly then.
        if (box->isEnabled() && box->isVisible()) {
            // A check box reacts only on its indicator and label, not over its full width. A point
            // 5 pixels from the left edge hits it even when the layout stretches the box, where
            // the centre could miss.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        } else {
            // setChecked works on hidden and disabled boxes too and still emits toggled, so rules
            // connected to that signal run either way.
            box->setChecked(ticked);
        }
    }
    // A failure here marks the test as failed but returns only from this helper, so the calling
    // test goes on to its next line.
    QCOMPARE(box->isChecked(), ticked);
}

}  // namespace

// Lets State be a test data column. The declaration has to stand at global scope, after the type
// and before its first use in addColumn.
Q_DECLARE_METATYPE(State)

class TestSponsorBidsTab : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void fresh_tab_shows_only_master_mode_and_minimum_price();
    void enabling_rules_data();
    void enabling_rules();
    void mode_switch_hides_cap_row_and_brings_cap_amount_back();
    void hidden_and_disabled_widgets_keep_their_values();
    void stored_values_are_clamped_by_the_boxes_data();
    void stored_values_are_clamped_by_the_boxes();
    void unknown_stored_mode_keeps_percentage();
    void refresh_after_programmatic_load_applies_rules();
    void daily_budget_row_follows_master_switch_and_its_box();
};

void TestSponsorBidsTab::fresh_tab_shows_only_master_mode_and_minimum_price() {
    SponsorBidsTab tab;
    tab.show();
    QVERIFY(!tab.enable_sponsor_bids_check->isChecked());
    // With the master switch off, the mode and minimum price widgets stay on screen but greyed
    // out, while the amount and cap rows are hidden. The two groups are checked separately for
    // that reason.
    QCOMPARE(state_of(tab.enable_sponsor_bids_check), (State{true, true}));
    QCOMPARE(tab.sponsor_bid_mode_combo->currentText(), PERCENTAGE);
    QCOMPARE(state_of(tab.sponsor_bid_mode_combo), (State{true, false}));
    QCOMPARE(state_of(tab.enable_min_price_for_sponsor_check), (State{true, false}));
    QCOMPARE(state_of(tab.min_question_price_for_sponsor_spin), (State{true, false}));
    // text() includes the prefix and the decimals, so this also fixes how the amount is written.
    QCOMPARE(tab.min_question_price_for_sponsor_spin->text(), QStringLiteral("$ 20.00"));
    QVERIFY(tab.sponsor_caution_label->isVisible());
    QVERIFY(tab.sponsor_caution_label->text().contains(QStringLiteral("nearest $0.05")));
    const QList<QWidget*> hidden_widgets = {
        tab.percentage_input_label,       tab.sponsor_bid_percentage_spin,
        tab.fixed_amount_input_label,     tab.fixed_sponsor_amount_spin,
        tab.enable_max_sponsor_cap_check, tab.max_sponsor_cap_amount_spin};
    for (QWidget* hidden : hidden_widgets) {
        // The widgets are checked in a loop, so the class name in the message helps to tell which
        // one failed.
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->metaObject()->className()));
    }
}

void TestSponsorBidsTab::enabling_rules_data() {
    QTest::addColumn<bool>("master");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("min_price");
    QTest::addColumn<bool>("cap");
    QTest::addColumn<State>("percentage_row");
    QTest::addColumn<State>("fixed_row");
    QTest::addColumn<State>("min_price_spin");
    QTest::addColumn<State>("cap_check");
    QTest::addColumn<State>("cap_spin");

    // "off" asks for more than hidden: the widget must be disabled as well. "shown_disabled" is
    // for rows that stay visible but greyed out.
    const State off{false, false};
    const State on{true, true};
    const State shown_disabled{true, false};
    // With the master switch off, the ticked minimum price and cap have no effect: the minimum
    // price amount is only greyed out, while both cap widgets disappear.
    QTest::newRow("master off, everything ticked")
        << false << PERCENTAGE << true << true << off << off << shown_disabled << off << off;
    QTest::newRow("master off, fixed")
        << false << FIXED << true << true << off << off << shown_disabled << off << off;
    // The two unticked boxes treat their amounts differently: the minimum price amount stays
    // visible but disabled, the cap amount is hidden.
    QTest::newRow("percentage, nothing ticked")
        << true << PERCENTAGE << false << false << on << off << shown_disabled << on << off;
    QTest::newRow("percentage, min price and cap")
        << true << PERCENTAGE << true << true << on << off << on << on << on;
    // The cap belongs to percentage mode. In fixed mode its box and its amount are hidden although
    // the cap is ticked.
    QTest::newRow("fixed, min price and cap")
        << true << FIXED << true << true << off << on << on << off << off;
    QTest::newRow("fixed, nothing ticked")
        << true << FIXED << false << false << off << on << shown_disabled << off << off;
}

void TestSponsorBidsTab::enabling_rules() {
    QFETCH(bool, master);
    QFETCH(QString, mode);
    QFETCH(bool, min_price);
    QFETCH(bool, cap);

    SponsorBidsTab tab;
    tab.show();
    // Tick in the order a tutor can: master first, so the dependent boxes take clicks.
    tick(tab.enable_sponsor_bids_check, true);
    // Done while the mode is still percentage, where the cap box is visible. After a switch to
    // fixed, tick() would have to set it without a click.
    tick(tab.enable_max_sponsor_cap_check, cap);
    tick(tab.enable_min_price_for_sponsor_check, min_price);
    QVERIFY(tab.set_sponsor_bid_mode(mode));
    // The master switch gets its final value last. In the "master off" rows this takes the tab
    // from fully set up to off, so the rules have to hide and disable what was usable a moment
    // before.
    tick(tab.enable_sponsor_bids_check, master);

    // The label and its amount are compared with the same column, so a row cannot be half shown.
    QTEST(state_of(tab.sponsor_bid_percentage_spin), "percentage_row");
    QTEST(state_of(tab.percentage_input_label), "percentage_row");
    QTEST(state_of(tab.fixed_sponsor_amount_spin), "fixed_row");
    QTEST(state_of(tab.fixed_amount_input_label), "fixed_row");
    QTEST(state_of(tab.min_question_price_for_sponsor_spin), "min_price_spin");
    QTEST(state_of(tab.enable_max_sponsor_cap_check), "cap_check");
    QTEST(state_of(tab.max_sponsor_cap_amount_spin), "cap_spin");
    // These two depend on the master switch alone, so their state comes from it rather than from a
    // data column.
    QCOMPARE(state_of(tab.sponsor_bid_mode_combo), (State{true, master}));
    QCOMPARE(state_of(tab.enable_min_price_for_sponsor_check), (State{true, master}));
    // Ticks are never cleared by the rules: they keep reaching the record.
    QCOMPARE(tab.enable_max_sponsor_cap_check->isChecked(), cap);
    QCOMPARE(tab.enable_min_price_for_sponsor_check->isChecked(), min_price);
}

void TestSponsorBidsTab::mode_switch_hides_cap_row_and_brings_cap_amount_back() {
    SponsorBidsTab tab;
    tab.show();
    tick(tab.enable_sponsor_bids_check, true);
    QVERIFY(tab.sponsor_bid_percentage_spin->isVisible());
    // The starting percentage; the matching start of the fixed amount, $0.50, is checked after the
    // switch of mode below.
    QCOMPARE(tab.sponsor_bid_percentage_spin->value(), 1.5);
    QVERIFY(tab.enable_max_sponsor_cap_check->isVisible());
    QVERIFY(!tab.enable_max_sponsor_cap_check->isChecked());
    QVERIFY(!tab.max_sponsor_cap_amount_spin->isVisible());

    tick(tab.enable_max_sponsor_cap_check, true);
    QVERIFY(tab.max_sponsor_cap_amount_spin->isVisible());

    // Changing the index in code also emits the combo's change signal, so the rows must follow
    // without an explicit refresh.
    tab.sponsor_bid_mode_combo->setCurrentIndex(1);
    QVERIFY(!tab.sponsor_bid_percentage_spin->isVisible());
    QVERIFY(!tab.enable_max_sponsor_cap_check->isVisible());
    QVERIFY(!tab.max_sponsor_cap_amount_spin->isVisible());
    QVERIFY(tab.fixed_sponsor_amount_spin->isVisible());
    QCOMPARE(tab.fixed_sponsor_amount_spin->text(), QStringLiteral("$ 0.50"));

    // The cap box is not touched between the two switches. The cap amount can only reappear,
    // enabled, if the tick outlived the time in fixed mode.
    tab.sponsor_bid_mode_combo->setCurrentIndex(0);
    QVERIFY(tab.max_sponsor_cap_amount_spin->isVisible());
    QVERIFY(tab.max_sponsor_cap_amount_spin->isEnabled());
    QVERIFY(!tab.fixed_sponsor_amount_spin->isVisible());
}

void TestSponsorBidsTab::hidden_and_disabled_widgets_keep_their_values() {
    SponsorBidsTab tab;
    tab.show();
    tick(tab.enable_sponsor_bids_check, true);
    tick(tab.enable_max_sponsor_cap_check, true);
    // The amounts differ from the starting ones, 1.5 for the percentage and 20.00 for the minimum
    // price, so a reset to the defaults would be noticed.
    tab.sponsor_bid_percentage_spin->setValue(3.0);
    tab.max_sponsor_cap_amount_spin->setValue(2.5);
    tab.min_question_price_for_sponsor_spin->setValue(42.0);
    QVERIFY(tab.set_sponsor_bid_mode(FIXED));
    // By now the percentage and cap rows are hidden by the mode, and the master switch disables
    // the rest, so both ways of taking a widget away are covered.
    tick(tab.enable_sponsor_bids_check, false);

    QCOMPARE(tab.sponsor_bid_percentage_spin->value(), 3.0);
    QCOMPARE(tab.max_sponsor_cap_amount_spin->value(), 2.5);
    QCOMPARE(tab.min_question_price_for_sponsor_spin->value(), 42.0);
    QVERIFY(tab.enable_max_sponsor_cap_check->isChecked());
    QCOMPARE(tab.sponsor_bid_mode_combo->currentText(), FIXED);
}

// Each row gives a stored value and what its box makes of it. The lower limits differ: 0.1 for the
// percentage, 0.05 for the fixed amount, the cap and the daily budget, and 0 for the minimum
// price.
void TestSponsorBidsTab::stored_values_are_clamped_by_the_boxes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("shown");
    QTest::newRow("percentage above range") << "percentage" << 30.0 << 25.0;
    QTest::newRow("percentage below range") << "percentage" << 0.0 << 0.1;
    // One decimal for the percentage: 2.26 becomes 2.3. The budget keeps two, so 2.333 becomes
    // 2.33 further down.
    QTest::newRow("percentage rounds to one decimal") << "percentage" << 2.26 << 2.3;
    QTest::newRow("fixed below range") << "fixed" << 0.01 << 0.05;
    QTest::newRow("fixed above range") << "fixed" << 500.0 << 100.0;
    QTest::newRow("minimum price below range") << "min_price" << -3.0 << 0.0;
    QTest::newRow("minimum price above range") << "min_price" << 5000.0 << 1000.0;
    QTest::newRow("cap above range") << "cap" << 250.0 << 200.0;
    QTest::newRow("cap below range") << "cap" << 0.0 << 0.05;
    QTest::newRow("daily budget above range") << "budget" << 5000.0 << 1000.0;
    QTest::newRow("daily budget below range") << "budget" << 0.0 << 0.05;
    QTest::newRow("daily budget rounds to cents") << "budget" << 2.333 << 2.33;
}

void TestSponsorBidsTab::stored_values_are_clamped_by_the_boxes() {
    QFETCH(QString, box);
    QFETCH(double, stored);
    QFETCH(double, shown);
    SponsorBidsTab tab;
    // The last branch takes any name not listed before it, so "min_price" ends there. A new box
    // needs its own branch, or its rows would test the minimum price.
    QDoubleSpinBox* spin = box == "percentage" ? tab.sponsor_bid_percentage_spin
                           : box == "fixed"    ? tab.fixed_sponsor_amount_spin
                           : box == "cap"      ? tab.max_sponsor_cap_amount_spin
                           : box == "budget"   ? tab.daily_sponsor_budget_amount_spin
                                               : tab.min_question_price_for_sponsor_spin;
    // setValue does the limiting and rounding in the spin box itself, so neither show() nor the
    // rules are needed here.
    spin->setValue(stored);
    // QCOMPARE allows for tiny rounding differences between doubles, so decimals such as 2.3 can
    // be compared directly.
    QCOMPARE(spin->value(), shown);
}

void TestSponsorBidsTab::unknown_stored_mode_keeps_percentage() {
    SponsorBidsTab tab;
    // Differs from the real item only in its capital letters, which shows that the match is exact.
    QVERIFY(!tab.set_sponsor_bid_mode(QStringLiteral("percentage of question price")));
    QVERIFY(!tab.set_sponsor_bid_mode(QString()));
    QCOMPARE(tab.sponsor_bid_mode_combo->currentText(), PERCENTAGE);
    // Moving to fixed first shows that a refused text keeps the current mode and does not fall
    // back to percentage.
    QVERIFY(tab.set_sponsor_bid_mode(FIXED));
    QVERIFY(!tab.set_sponsor_bid_mode(QStringLiteral("Sponsor everything")));
    QCOMPARE(tab.sponsor_bid_mode_combo->currentText(), FIXED);
}

void TestSponsorBidsTab::refresh_after_programmatic_load_applies_rules() {
    // The settings file sets values with the master switch off, then asks for one refresh; the
    // tutor then ticks the master switch and finds the stored fixed mode and cap.
    SponsorBidsTab tab;
    tab.show();
    QVERIFY(tab.set_sponsor_bid_mode(FIXED));
    tab.sponsor_bid_percentage_spin->setValue(3.0);
    tab.enable_max_sponsor_cap_check->setChecked(true);
    tab.max_sponsor_cap_amount_spin->setValue(2.5);
    tab.toggle_sponsor_percentage_spin_state();
    QVERIFY(!tab.enable_sponsor_bids_check->isChecked());
    QVERIFY(!tab.fixed_sponsor_amount_spin->isVisible());
    QVERIFY(!tab.max_sponsor_cap_amount_spin->isVisible());

    tick(tab.enable_sponsor_bids_check, true);
    QVERIFY(tab.fixed_sponsor_amount_spin->isVisible());
    QVERIFY(!tab.max_sponsor_cap_amount_spin->isVisible());
    QVERIFY(tab.set_sponsor_bid_mode(PERCENTAGE));
    QVERIFY(tab.max_sponsor_cap_amount_spin->isVisible());
    QCOMPARE(tab.max_sponsor_cap_amount_spin->value(), 2.5);
    QCOMPARE(tab.sponsor_bid_percentage_spin->value(), 3.0);
}

// Unlike the cap row, this row does not depend on the mode and is greyed out instead of hidden
// when it cannot be used.
void TestSponsorBidsTab::daily_budget_row_follows_master_switch_and_its_box() {
    SponsorBidsTab tab;
    tab.show();
    // Unticked at $10.00, on screen in both modes, editable only with sponsoring on and ticked.
    QVERIFY(!tab.enable_daily_sponsor_budget_check->isChecked());
    QCOMPARE(tab.daily_sponsor_budget_amount_spin->value(), 10.0);
    QCOMPARE(tab.daily_sponsor_budget_amount_spin->decimals(), 2);
    QCOMPARE(tab.enable_daily_sponsor_budget_check->text(),
             QStringLiteral("Daily sponsoring budget"));
    QCOMPARE(state_of(tab.enable_daily_sponsor_budget_check), (State{true, false}));
    QCOMPARE(state_of(tab.daily_sponsor_budget_amount_spin), (State{true, false}));

    tick(tab.enable_sponsor_bids_check, true);
    QCOMPARE(state_of(tab.enable_daily_sponsor_budget_check), (State{true, true}));
    // The master switch frees only the tick box; the amount also needs the tick made on the next
    // line.
    QCOMPARE(state_of(tab.daily_sponsor_budget_amount_spin), (State{true, false}));
    tick(tab.enable_daily_sponsor_budget_check, true);
    QCOMPARE(state_of(tab.daily_sponsor_budget_amount_spin), (State{true, true}));
    QVERIFY(tab.set_sponsor_bid_mode(FIXED));
    QCOMPARE(state_of(tab.daily_sponsor_budget_amount_spin), (State{true, true}));

    // Changed from the starting 10.00, so the last check can tell a kept value from a reset one.
    tab.daily_sponsor_budget_amount_spin->setValue(4.5);
    tick(tab.enable_sponsor_bids_check, false);
    QCOMPARE(state_of(tab.daily_sponsor_budget_amount_spin), (State{true, false}));
    QVERIFY(tab.enable_daily_sponsor_budget_check->isChecked());
    QCOMPARE(tab.daily_sponsor_budget_amount_spin->value(), 4.5);
}

QBB_TEST_MAIN(TestSponsorBidsTab)
#include "tst_sponsor_bids_tab.moc"
