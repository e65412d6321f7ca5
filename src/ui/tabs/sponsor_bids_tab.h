#pragma once

// "Sponsor Bids": how, and whether, a placed bid is sponsored. The tab only edits values; the
// engine reads them from the settings record and decides which of them count.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace ui {

template <typename Owner>
class SettingRowList;

class SponsorBidsTab : public QWidget {
    Q_OBJECT

  public:
    explicit SponsorBidsTab(QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<SponsorBidsTab>& rows);

    // Selects the mode with exactly this text; an unknown text leaves the current mode and
    // returns false.
    bool set_sponsor_bid_mode(const QString& mode);

    // The enabling cascade. The window calls the first one after applying the settings file;
    // each runs the steps below it.
    void toggle_sponsor_percentage_spin_state();
    void toggle_sponsor_input_fields();
    void toggle_min_price_for_sponsor_spin_state();
    void toggle_max_sponsor_cap_spin_state();
    // The budget amount is editable when sponsoring is on and the budget is ticked.
    void toggle_daily_sponsor_budget_spin_state();

    QCheckBox* enable_sponsor_bids_check = nullptr;
    QComboBox* sponsor_bid_mode_combo = nullptr;
    QLabel* percentage_input_label = nullptr;
    QDoubleSpinBox* sponsor_bid_percentage_spin = nullptr;
    QLabel* fixed_amount_input_label = nullptr;
    QDoubleSpinBox* fixed_sponsor_amount_spin = nullptr;
    QCheckBox* enable_min_price_for_sponsor_check = nullptr;
    QDoubleSpinBox* min_question_price_for_sponsor_spin = nullptr;
    QCheckBox* enable_max_sponsor_cap_check = nullptr;
    QDoubleSpinBox* max_sponsor_cap_amount_spin = nullptr;
    QCheckBox* enable_daily_sponsor_budget_check = nullptr;
    QDoubleSpinBox* daily_sponsor_budget_amount_spin = nullptr;
    QLabel* sponsor_caution_label = nullptr;

  private:
    void setup_sponsor_bids_tab();
};

}  // namespace ui
