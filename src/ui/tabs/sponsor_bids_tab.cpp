/*
 * Builds the sponsoring settings and keeps the widgets on screen in step with the master check
 * box, the mode and the check box of each condition. Every change runs a toggle method that
 * derives the state afresh from the widgets, so there is no separate copy of it to keep current.
 * The master's method calls the others, and the mode's method calls the one for the cap, which
 * depends on what the mode's method has just shown or hidden. bind_settings() ties the widgets to
 * their settings keys and has the whole state worked out again during a load.
 */
#include "ui/tabs/sponsor_bids_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "browser/settings.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

// The key's range and first value come from the settings schema.
QDoubleSpinBox* make_amount_spin(const char* key, int decimals, double step) {
    // Made without a parent; the layout it is added to gives it one. The value comes last because
    // setValue() clamps to the range and rounds to the decimals set by then: with one decimal,
    // 12.34 would become 12.3.
    auto* spin = new QDoubleSpinBox;
    take_schema_range(spin, key);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setValue(schema_window_default<double>(key));
    return spin;
}

// The widget must already sit inside a parent: setVisible(true) on one without a parent would open
// it as a window of its own.
void show_and_enable(QWidget* widget, bool on) {
    widget->setVisible(on);
    widget->setEnabled(on);
}

}  // namespace

SponsorBidsTab::SponsorBidsTab(QWidget* parent) : QWidget(parent) {
    setup_sponsor_bids_tab();
}

// The order matters in three places: a combo box gets its items before its default, signals are
// connected after the defaults are in, and the first toggle call comes last, when all widgets
// exist and have parents.
void SponsorBidsTab::setup_sponsor_bids_tab() {
    auto* tab_layout = new QVBoxLayout(this);
    // The groups start without a parent. Ownership follows from the nesting: the layouts hand them
    // to content, the scroll area takes content, and the tab's layout takes the scroll area, so
    // they are all deleted with the tab.
    auto* config_group = new QGroupBox(QStringLiteral("Sponsor Bid Configuration"));
    auto* config_layout = new QVBoxLayout(config_group);

    auto* master_group = new QGroupBox(QStringLiteral("Master Sponsor Control"));
    auto* master_layout = new QVBoxLayout(master_group);
    // Unlike the other check boxes here, it takes no schema default and has no row in
    // bind_settings(). It starts unchecked, as a new QCheckBox does, and those rows neither write
    // nor restore it.
    enable_sponsor_bids_check = new QCheckBox(QStringLiteral("Enable Sponsor Bids"));
    enable_sponsor_bids_check->setToolTip(
        QStringLiteral("If enabled, the bot will sponsor bids which will lead to incurring costs "
                       "in your account balance. Make sure you have enough balance to do this."));
    master_layout->addWidget(enable_sponsor_bids_check);
    config_layout->addWidget(master_group);

    auto* strategy_group = new QGroupBox(QStringLiteral("Sponsor Bidding Strategy"));
    auto* strategy_layout = new QFormLayout(strategy_group);
    sponsor_bid_mode_combo = new QComboBox;
    // These texts are also the stored values, and toggle_sponsor_input_fields() compares the
    // current one with the percentage constant, so a display text that differs from the constants
    // would break both.
    sponsor_bid_mode_combo->addItems(
        {QString::fromLatin1(browser::settings::SPONSOR_MODE_PERCENTAGE),
         QString::fromLatin1(browser::settings::SPONSOR_MODE_FIXED)});
    take_schema_default(sponsor_bid_mode_combo, browser::settings::KEY_SPONSOR_BID_MODE);
    strategy_layout->addRow(QStringLiteral("Sponsor Mode:"), sponsor_bid_mode_combo);
    // Kept as a member, like the label of the fixed amount, because hiding a spin box does not
    // hide the label beside it; the toggle method has to switch both.
    percentage_input_label = new QLabel(QStringLiteral("Percentage of Question Price:"));
    sponsor_bid_percentage_spin =
        make_amount_spin(browser::settings::KEY_SPONSOR_BID_PERCENTAGE, 1, 1.0);
    sponsor_bid_percentage_spin->setSuffix(QStringLiteral(" %"));
    strategy_layout->addRow(percentage_input_label, sponsor_bid_percentage_spin);
    fixed_amount_input_label = new QLabel(QStringLiteral("Fixed Sponsor Amount:"));
    // The arrows move by 0.05, the same step to which the caution text below says the final amount
    // is rounded up. A typed value such as 0.07 is still accepted by the box if the range allows
    // it.
    fixed_sponsor_amount_spin =
        make_amount_spin(browser::settings::KEY_FIXED_SPONSOR_AMOUNT, 2, 0.05);
    fixed_sponsor_amount_spin->setPrefix(QStringLiteral("$ "));
    strategy_layout->addRow(fixed_amount_input_label, fixed_sponsor_amount_spin);
    config_layout->addWidget(strategy_group);

    // "&&": a lone "&" in a group title marks a keyboard shortcut and is not shown.
    auto* conditions_group = new QGroupBox(QStringLiteral("Sponsor Conditions && Caps"));
    auto* conditions_layout = new QFormLayout(conditions_group);
    enable_min_price_for_sponsor_check =
        new QCheckBox(QStringLiteral("Minimum question price for sponsoring:"));
    take_schema_default(enable_min_price_for_sponsor_check,
                        browser::settings::KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR);
    enable_min_price_for_sponsor_check->setToolTip(
        QStringLiteral("If checked, sponsor bids will only be attempted if the question's total "
                       "price is above the specified amount."));
    min_question_price_for_sponsor_spin =
        make_amount_spin(browser::settings::KEY_MIN_QUESTION_PRICE_FOR_SPONSOR, 2, 1.0);
    min_question_price_for_sponsor_spin->setPrefix(QStringLiteral("$ "));
    // The check box takes the place of the row's label, so switch and amount share one line. The
    // cap and the daily budget are laid out the same way.
    conditions_layout->addRow(enable_min_price_for_sponsor_check,
                              min_question_price_for_sponsor_spin);
    enable_max_sponsor_cap_check = new QCheckBox(QStringLiteral("Enable Max Sponsor Amount Cap:"));
    take_schema_default(enable_max_sponsor_cap_check,
                        browser::settings::KEY_ENABLE_MAX_SPONSOR_CAP);
    enable_max_sponsor_cap_check->setToolTip(
        QStringLiteral("If checked, the sponsor bid amount will not exceed the specified maximum, "
                       "regardless of percentage or fixed amount settings."));
    max_sponsor_cap_amount_spin =
        make_amount_spin(browser::settings::KEY_MAX_SPONSOR_CAP_AMOUNT, 2, 1.0);
    max_sponsor_cap_amount_spin->setPrefix(QStringLiteral("$ "));
    conditions_layout->addRow(enable_max_sponsor_cap_check, max_sponsor_cap_amount_spin);
    enable_daily_sponsor_budget_check = new QCheckBox(QStringLiteral("Daily sponsoring budget"));
    take_schema_default(enable_daily_sponsor_budget_check,
                        browser::settings::KEY_ENABLE_DAILY_SPONSOR_BUDGET);
    enable_daily_sponsor_budget_check->setToolTip(
        QStringLiteral("If checked, no sponsor bid is attempted that would take today's "
                       "sponsoring spend past this amount. The bids themselves are still placed."));
    daily_sponsor_budget_amount_spin =
        make_amount_spin(browser::settings::KEY_DAILY_SPONSOR_BUDGET_AMOUNT, 2, 1.0);
    daily_sponsor_budget_amount_spin->setPrefix(QStringLiteral("$ "));
    conditions_layout->addRow(enable_daily_sponsor_budget_check, daily_sponsor_budget_amount_spin);
    config_layout->addWidget(conditions_group);

    auto* caution_group = new QGroupBox(QStringLiteral("Caution"));
    auto* caution_layout = new QVBoxLayout(caution_group);
    sponsor_caution_label = new QLabel(QStringLiteral(
        "Enabling sponsor bids allows the bot to automatically place a sponsored bid on your "
        "behalf after a regular bid is successfully placed.<br><br><b>Costs:</b> Sponsoring bids "
        "will deduct funds from your account balance on the platform. The amount will be based on "
        "your selected mode (percentage or fixed amount). The final amount submitted will always "
        "be rounded up to the nearest $0.05. Ensure you have sufficient funds and understand the "
        "potential costs."));
    // Set explicitly because the text contains tags such as <br> and <b>.
    sponsor_caution_label->setTextFormat(Qt::RichText);
    sponsor_caution_label->setWordWrap(true);
    sponsor_caution_label->setStyleSheet(
        QStringLiteral("font-style: italic; color: grey; margin-top: 5px; margin-bottom: 5px;"));
    caution_layout->addWidget(sponsor_caution_label);
    config_layout->addWidget(caution_group);

    // The groups are taller than the window's smallest size: they scroll rather than clip.
    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->addWidget(config_group);
    // Takes up the spare height, so the groups stay at the top of a tall window instead of being
    // spread out.
    content_layout->addStretch();
    auto* scroll = new QScrollArea;
    // Lets content follow the width of the viewport, so the caution label wraps to it. Without
    // this, content would keep its own size, and as the horizontal bar is switched off there would
    // be no bar to reach what lies beyond the right edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    tab_layout->addWidget(scroll);

    // The toggled and index values that the signals carry are dropped, since the methods read the
    // widgets themselves. That is what allows the same methods to be called directly from one
    // another and after a load.
    connect(enable_sponsor_bids_check, &QCheckBox::toggled, this,
            &SponsorBidsTab::toggle_sponsor_percentage_spin_state);
    // qOverload picks the int version of the signal, which is needed where QComboBox also offers
    // one with the text.
    connect(sponsor_bid_mode_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SponsorBidsTab::toggle_sponsor_input_fields);
    connect(enable_min_price_for_sponsor_check, &QCheckBox::toggled, this,
            &SponsorBidsTab::toggle_min_price_for_sponsor_spin_state);
    connect(enable_max_sponsor_cap_check, &QCheckBox::toggled, this,
            &SponsorBidsTab::toggle_max_sponsor_cap_spin_state);
    connect(enable_daily_sponsor_budget_check, &QCheckBox::toggled, this,
            &SponsorBidsTab::toggle_daily_sponsor_budget_spin_state);

    // Applies the state that follows from the defaults, as no signal was connected while they were
    // set. This one call is enough because it reaches the other four methods, the cap's by way of
    // toggle_sponsor_input_fields(). It has to follow the layout code, since it makes widgets
    // visible and they need their parents by then.
    toggle_sponsor_percentage_spin_state();
}

// Answers false and keeps the selection when the text is not exactly one of the modes. When the
// index does change, the box's signal runs toggle_sponsor_input_fields(), so callers need not
// update the fields themselves.
bool SponsorBidsTab::set_sponsor_bid_mode(const QString& mode) {
    const int index = sponsor_bid_mode_combo->findText(mode, Qt::MatchExactly);
    if (index < 0) {
        return false;
    }
    sponsor_bid_mode_combo->setCurrentIndex(index);
    return true;
}

// The four steps below only ever show, hide, enable or disable: values stay as they are and keep
// being sent, whatever is on screen.
void SponsorBidsTab::toggle_sponsor_percentage_spin_state() {
    // The master affects every group of fields, so the methods it calls combine it with their own
    // condition. The daily budget's check box is switched in its own method rather than here.
    const bool master = enable_sponsor_bids_check->isChecked();
    sponsor_bid_mode_combo->setEnabled(master);
    // This check box and its amount are greyed out but stay visible when the master is off, unlike
    // the fields that depend on the mode, which disappear.
    enable_min_price_for_sponsor_check->setEnabled(master);
    toggle_sponsor_input_fields();
    toggle_min_price_for_sponsor_spin_state();
    toggle_daily_sponsor_budget_spin_state();
}

void SponsorBidsTab::toggle_sponsor_input_fields() {
    const bool master = enable_sponsor_bids_check->isChecked();
    // Any text other than the percentage constant counts as fixed, so a third mode would show the
    // fixed amount until this is extended.
    const bool percentage = sponsor_bid_mode_combo->currentText() ==
                            QLatin1String(browser::settings::SPONSOR_MODE_PERCENTAGE);
    // With the master on, percentage mode shows the percentage and the cap's check box, and fixed
    // mode shows the fixed amount alone. With the master off, both sets are hidden whatever the
    // mode.
    show_and_enable(percentage_input_label, master && percentage);
    show_and_enable(sponsor_bid_percentage_spin, master && percentage);
    show_and_enable(fixed_amount_input_label, master && !percentage);
    show_and_enable(fixed_sponsor_amount_spin, master && !percentage);
    show_and_enable(enable_max_sponsor_cap_check, master && percentage);
    // Must come after the line that shows or hides the cap's check box, because the method reads
    // that visibility instead of working out master and mode again.
    toggle_max_sponsor_cap_spin_state();
}

void SponsorBidsTab::toggle_min_price_for_sponsor_spin_state() {
    // Both have to be on: a ticked condition under a switched-off master leaves the amount
    // disabled, and the tick itself is kept for when the master comes back on.
    min_question_price_for_sponsor_spin->setEnabled(
        enable_sponsor_bids_check->isChecked() && enable_min_price_for_sponsor_check->isChecked());
}

void SponsorBidsTab::toggle_max_sponsor_cap_spin_state() {
    // The cap check box is on screen exactly when master and percentage mode hold (step above);
    // isHidden() reads that state without depending on whether the window is shown yet.
    const bool cap_row_shown = !enable_max_sponsor_cap_check->isHidden();
    // The tick alone is not enough, because a hidden check box keeps it. With the cap ticked and
    // the mode changed from percentage to fixed, isChecked() is still true, yet the amount has to
    // go along with its row.
    show_and_enable(max_sponsor_cap_amount_spin,
                    cap_row_shown && enable_max_sponsor_cap_check->isChecked());
}

// Serves both the master and the budget's own check box. When it runs from the latter, the master
// is on and enabling the check box again changes nothing.
void SponsorBidsTab::toggle_daily_sponsor_budget_spin_state() {
    const bool master = enable_sponsor_bids_check->isChecked();
    enable_daily_sponsor_budget_check->setEnabled(master);
    daily_sponsor_budget_amount_spin->setEnabled(master &&
                                                 enable_daily_sponsor_budget_check->isChecked());
}

// The getters read the widgets whether or not they are visible or enabled, so a save in fixed mode
// still writes the percentage and the cap, and switching back later finds them unchanged.
void SponsorBidsTab::bind_settings(SettingRowList<SponsorBidsTab>& rows) {
    namespace s = browser::settings;
    constexpr SaveGroup FILTERS = SaveGroup::Filters;
    // The returned row is left as it is, so bad_choice_selects_default stays false: a saved text
    // that names no mode keeps the current selection, unlike the timeout action of the review box.
    rows.choice_box(
        s::KEY_SPONSOR_BID_MODE, FILTERS,
        [](const SponsorBidsTab& tab) { return tab.sponsor_bid_mode_combo; },
        [](SponsorBidsTab& tab, const QString& mode) { return tab.set_sponsor_bid_mode(mode); });
    rows.amount_box(s::KEY_SPONSOR_BID_PERCENTAGE, FILTERS,
                    [](const SponsorBidsTab& tab) { return tab.sponsor_bid_percentage_spin; });
    rows.amount_box(s::KEY_FIXED_SPONSOR_AMOUNT, FILTERS,
                    [](const SponsorBidsTab& tab) { return tab.fixed_sponsor_amount_spin; });
    rows.check_box(
        s::KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR, FILTERS,
        [](const SponsorBidsTab& tab) { return tab.enable_min_price_for_sponsor_check; });
    rows.amount_box(s::KEY_MIN_QUESTION_PRICE_FOR_SPONSOR, FILTERS, [](const SponsorBidsTab& tab) {
        return tab.min_question_price_for_sponsor_spin;
    });
    rows.check_box(s::KEY_ENABLE_MAX_SPONSOR_CAP, FILTERS,
                   [](const SponsorBidsTab& tab) { return tab.enable_max_sponsor_cap_check; });
    // The function passed last runs after this row's load even if the key is absent. By then the
    // mode, the minimum price and the cap have been applied, and it works out from them what is
    // shown and enabled, also where a loaded value equalled the old one and so sent no signal.
    rows.amount_box(
        s::KEY_MAX_SPONSOR_CAP_AMOUNT, FILTERS,
        [](const SponsorBidsTab& tab) { return tab.max_sponsor_cap_amount_spin; },
        [](SponsorBidsTab& tab) { tab.toggle_sponsor_percentage_spin_state(); });
    // These two rows load after the recalculation above. If the loaded check mark differs from the
    // current one, its toggled signal updates the amount box; if it does not, the state already
    // fits.
    rows.check_box(s::KEY_ENABLE_DAILY_SPONSOR_BUDGET, FILTERS,
                   [](const SponsorBidsTab& tab) { return tab.enable_daily_sponsor_budget_check; });
    rows.amount_box(s::KEY_DAILY_SPONSOR_BUDGET_AMOUNT, FILTERS,
                    [](const SponsorBidsTab& tab) { return tab.daily_sponsor_budget_amount_spin; });
}

}  // namespace ui
