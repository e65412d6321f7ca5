#include "ui/tabs/sponsor_bids_tab.h"

namespace ui {
SponsorBidsTab::SponsorBidsTab(QWidget* parent) : QWidget(parent) {}
bool SponsorBidsTab::set_sponsor_bid_mode(const QString&) {
    return false;
}
void SponsorBidsTab::_toggle_sponsor_percentage_spin_state() {}
void SponsorBidsTab::_toggle_sponsor_input_fields() {}
void SponsorBidsTab::_toggle_min_price_for_sponsor_spin_state() {}
void SponsorBidsTab::_toggle_max_sponsor_cap_spin_state() {}
void SponsorBidsTab::setup_sponsor_bids_tab() {}
}  // namespace ui
