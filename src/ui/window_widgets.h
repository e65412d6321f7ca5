#pragma once

// The control window's widgets, in one struct the window keeps to itself. Each widget carries its
// member's name as its object name, so code outside the window (the tests, the demo's scripted
// tutor) finds it the way any user-interface automation would: find_window_widgets looks every
// one up by name in a window.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "ui/dashboard/profile_dashboard.h"
#include "ui/page_check_window.h"
#include "ui/page_health_banner.h"
#include "ui/rehearsal.h"
#include "ui/tabs/active_hours_editor.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/review_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subjects_tab.h"

namespace ui {

struct WindowWidgets {
    QTabWidget* tab_widget = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QLabel* login_status_label = nullptr;
    QLabel* footer_link_label = nullptr;

    // Log tab
    QCheckBox* run_in_background_check = nullptr;
    QTextBrowser* log_text = nullptr;

    // Login tab
    QLineEdit* username_edit = nullptr;
    QLineEdit* password_edit = nullptr;
    QToolButton* toggle_password_button = nullptr;
    QCheckBox* save_credentials_check = nullptr;
    // "Manage Accounts / Profiles": its content belongs to the profile dashboard.
    QGroupBox* profile_management_group = nullptr;
    ProfileDashboard* profile_dashboard = nullptr;
    // "Desktop notifications"; the rehearsal on the practice marketplace.
    QCheckBox* desktop_notifications_check = nullptr;
    // Under the box where the desktop has no tray: why it is greyed out.
    QLabel* notifications_unavailable_label = nullptr;
    QPushButton* rehearse_button = nullptr;
    QPushButton* check_pages_button = nullptr;
    // Login tab, Advanced: the browser program and the update address.
    QLineEdit* browser_path_edit = nullptr;
    QPushButton* choose_browser_button = nullptr;
    QLineEdit* update_url_edit = nullptr;
    QPushButton* update_check_button = nullptr;
    // Above the tabs: the banner when no browser starts, and the page-health banner.
    QFrame* browser_banner = nullptr;
    QLabel* browser_banner_label = nullptr;
    QPushButton* banner_choose_button = nullptr;
    PageHealthBanner* page_health_banner = nullptr;

    // Filters tab
    QComboBox* min_deadline_combo = nullptr;
    QDoubleSpinBox* min_budget_spin = nullptr;
    QCheckBox* ignore_min_budget_check = nullptr;
    QSpinBox* pay_after_percentage_spin = nullptr;
    QSpinBox* downpayment_percentage_spin = nullptr;
    QCheckBox* notify_after_bid_check = nullptr;
    QCheckBox* save_filter_settings_check = nullptr;
    ReviewLaneBox* review_lane_box = nullptr;
    ActiveHoursEditor* active_hours_editor = nullptr;

    // The other tabs
    SponsorBidsTab* sponsor_bids_tab = nullptr;
    AvoidClientsTab* avoid_clients_tab = nullptr;
    SubjectsTab* subjects_tab = nullptr;
    KeywordsTab* keywords_tab = nullptr;
    AutoMessageTab* auto_message_tab = nullptr;
    ClientsLogTab* clients_log_tab = nullptr;
    ResultsTab* results_tab = nullptr;
    ReviewTab* review_tab = nullptr;

    // Made later, or never: the rehearsal's and the page check's windows once opened; the tray
    // icon where the desktop has a tray.
    RehearsalWindow* rehearsal_window = nullptr;
    PageCheckWindow* page_check_window = nullptr;
    QSystemTrayIcon* tray_icon = nullptr;
    // The tray's menu (made also without a tray): Start and Stop greyed by the run's state, Show,
    // Quit.
    QMenu* tray_menu = nullptr;
    QAction* tray_start_action = nullptr;
    QAction* tray_stop_action = nullptr;
    QAction* tray_quit_action = nullptr;
};

// Calls visit(member, name) for every member of `widgets`: the one list of the names.
template <typename Widgets, typename Visit>
void for_each_widget(Widgets& widgets, Visit&& visit) {
#define QBB_VISIT(member) visit(widgets.member, #member)
    QBB_VISIT(tab_widget);
    QBB_VISIT(start_button);
    QBB_VISIT(stop_button);
    QBB_VISIT(login_status_label);
    QBB_VISIT(footer_link_label);
    QBB_VISIT(run_in_background_check);
    QBB_VISIT(log_text);
    QBB_VISIT(username_edit);
    QBB_VISIT(password_edit);
    QBB_VISIT(toggle_password_button);
    QBB_VISIT(save_credentials_check);
    QBB_VISIT(profile_management_group);
    QBB_VISIT(profile_dashboard);
    QBB_VISIT(desktop_notifications_check);
    QBB_VISIT(notifications_unavailable_label);
    QBB_VISIT(rehearse_button);
    QBB_VISIT(check_pages_button);
    QBB_VISIT(browser_path_edit);
    QBB_VISIT(choose_browser_button);
    QBB_VISIT(update_url_edit);
    QBB_VISIT(update_check_button);
    QBB_VISIT(browser_banner);
    QBB_VISIT(browser_banner_label);
    QBB_VISIT(banner_choose_button);
    QBB_VISIT(page_health_banner);
    QBB_VISIT(min_deadline_combo);
    QBB_VISIT(min_budget_spin);
    QBB_VISIT(ignore_min_budget_check);
    QBB_VISIT(pay_after_percentage_spin);
    QBB_VISIT(downpayment_percentage_spin);
    QBB_VISIT(notify_after_bid_check);
    QBB_VISIT(save_filter_settings_check);
    QBB_VISIT(sponsor_bids_tab);
    QBB_VISIT(avoid_clients_tab);
    QBB_VISIT(subjects_tab);
    QBB_VISIT(keywords_tab);
    QBB_VISIT(auto_message_tab);
    QBB_VISIT(clients_log_tab);
    QBB_VISIT(results_tab);
    QBB_VISIT(review_tab);
    QBB_VISIT(review_lane_box);
    QBB_VISIT(active_hours_editor);
    QBB_VISIT(rehearsal_window);
    QBB_VISIT(page_check_window);
    QBB_VISIT(tray_icon);
    QBB_VISIT(tray_menu);
    QBB_VISIT(tray_start_action);
    QBB_VISIT(tray_stop_action);
    QBB_VISIT(tray_quit_action);
#undef QBB_VISIT
}

// The widgets of a control window, looked up by their names. A widget the window makes later
// (rehearsal_window, tray_icon) is null until it exists; every other one must be there.
template <typename Window>
WindowWidgets find_window_widgets(Window& window) {
    WindowWidgets found;
    for_each_widget(found, [&window](auto*& member, const char* name) {
        using Widget = std::remove_pointer_t<std::remove_reference_t<decltype(member)>>;
        member = window.template findChild<Widget*>(QString::fromLatin1(name));
        const std::string_view made_later[] = {"rehearsal_window", "page_check_window",
                                               "tray_icon"};
        if (member == nullptr && std::find(std::begin(made_later), std::end(made_later),
                                           std::string_view(name)) == std::end(made_later)) {
            throw std::logic_error(std::string("the window has no widget named ") + name);
        }
    });
    return found;
}

}  // namespace ui
