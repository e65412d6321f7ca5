// The Login and Filters tabs of the main window, and the record the window builds from its
// widgets.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/active_hours.h"
#include "browser/settings.h"
#include "ui/main_window.h"
#include "ui/schema_boxes.h"
#include "ui/settings_table.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subjects_tab.h"
#include "ui/window_widgets.h"

namespace ui {

// The choices of the minimum deadline box. ANY_DEADLINE must stay first, since setup_filters_tab
// selects index 0 as the default. The others need a leading number and one of the words "hour",
// "day" or "week", because deadline_hours reads the length back from this text.
QStringList deadline_options_list() {
    return {QString::fromLatin1(ANY_DEADLINE), QStringLiteral("1 hour"),
            QStringLiteral("2 hours"),         QStringLiteral("3 hours"),
            QStringLiteral("6 hours"),         QStringLiteral("12 hours"),
            QStringLiteral("1 day"),           QStringLiteral("2 days"),
            QStringLiteral("3 days"),          QStringLiteral("1 week")};
}

// Turns a choice's text into whole hours by its leading number and its unit: "6 hours" gives 6, "2
// days" gives 2 * 24 = 48 and "1 week" gives 168. A text without a leading number, or with an
// unknown unit, gives 0.
int deadline_hours(const QString& choice) {
    // Static, so the pattern is compiled once and not at each call. Blanks before the number are
    // allowed.
    static const QRegularExpression leading_number(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch match = leading_number.match(choice);
    if (!match.hasMatch()) {
        return 0;
    }
    // toInt answers 0 for a number too large for an int, so such a text ends as 0 hours.
    const int number = match.captured(1).toInt();
    // A search for the singular finds the plural too, so "1 hour" and "2 hours" take the same
    // branch.
    if (choice.contains(QLatin1String("hour"))) {
        return number;
    }
    if (choice.contains(QLatin1String("day"))) {
        return number * 24;
    }
    if (choice.contains(QLatin1String("week"))) {
        return number * 168;
    }
    return 0;
}

namespace {

// The "?" after a filter row: its tooltip is the help; clicking it does nothing.
QToolButton* help_button(const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("?"));
    button->setToolTip(help);
    return button;
}

// Puts `field` and its help button side by side. Adding the field to the layout makes `row` its
// parent, whatever parent it was created with, and the stretch of 1 gives it the width the button
// leaves over.
QWidget* row_with_help(QWidget* field, const QString& help, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(help_button(help, row));
    return row;
}

}  // namespace

QWidget* MainWindow::setup_login_tab() {
    auto* tab = new QWidget;
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(9, 9, 9, 9);

    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; }"));
    tab_layout->addWidget(scroll);

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);

    auto* credentials_group = new QGroupBox(QStringLiteral("Login Credentials"), content);
    auto* form = new QFormLayout(credentials_group);

    ui_->username_edit = new QLineEdit(credentials_group);
    form->addRow(QStringLiteral("Username:"), ui_->username_edit);

    auto* password_row = new QWidget(credentials_group);
    auto* password_layout = new QHBoxLayout(password_row);
    password_layout->setContentsMargins(0, 0, 0, 0);
    ui_->password_edit = new QLineEdit(password_row);
    ui_->password_edit->setEchoMode(QLineEdit::Password);
    ui_->toggle_password_button = new QToolButton(password_row);
    ui_->toggle_password_button->setText(QStringLiteral("Show"));
    ui_->toggle_password_button->setToolTip(QStringLiteral("Show/Hide password"));
    connect(ui_->toggle_password_button, &QToolButton::clicked, this,
            [this] { toggle_password_visibility(); });
    password_layout->addWidget(ui_->password_edit);
    password_layout->addWidget(ui_->toggle_password_button);
    form->addRow(QStringLiteral("Password:"), password_row);

    auto* options = new QWidget(credentials_group);
    auto* options_layout = new QVBoxLayout(options);
    options_layout->setContentsMargins(0, 0, 0, 0);
    auto* save_row = new QHBoxLayout;
    ui_->save_credentials_check = new QCheckBox(QStringLiteral("Save credentials"), options);
    ui_->save_credentials_check->setChecked(true);
    save_row->addWidget(ui_->save_credentials_check, 0, Qt::AlignLeft);
    ui_->desktop_notifications_check =
        new QCheckBox(QStringLiteral("Desktop notifications"), options);
    take_schema_default(ui_->desktop_notifications_check,
                        browser::settings::KEY_DESKTOP_NOTIFICATIONS);
    ui_->desktop_notifications_check->setToolTip(
        QStringLiteral("Shows a desktop notice for each bid placed, each message sent and each "
                       "stop that needs you (where the desktop has a tray)."));
    save_row->addWidget(ui_->desktop_notifications_check, 0, Qt::AlignLeft);
    save_row->addStretch();
    options_layout->addLayout(save_row);
    ui_->notifications_unavailable_label = new QLabel(options);
    ui_->notifications_unavailable_label->setWordWrap(true);
    ui_->notifications_unavailable_label->setStyleSheet(QStringLiteral("color: #555555;"));
    ui_->notifications_unavailable_label->setVisible(false);
    options_layout->addWidget(ui_->notifications_unavailable_label);
    ui_->login_status_label->setParent(options);
    ui_->login_status_label->setAlignment(Qt::AlignCenter);
    ui_->login_status_label->setStyleSheet(
        QStringLiteral("font-style: italic; color: #555555; margin-top: 5px;"));
    options_layout->addWidget(ui_->login_status_label);
    form->addRow(options);

    // Advanced: the browser's own program, for a browser the usual places do not hold.
    auto* browser_group = new QGroupBox(QStringLiteral("Advanced"), content);
    auto* browser_form = new QFormLayout(browser_group);
    auto* browser_row = new QWidget(browser_group);
    auto* browser_row_layout = new QHBoxLayout(browser_row);
    browser_row_layout->setContentsMargins(0, 0, 0, 0);
    ui_->browser_path_edit = new QLineEdit(browser_row);
    ui_->browser_path_edit->setPlaceholderText(
        QStringLiteral("Found by itself: Google Chrome, Microsoft Edge or Chromium"));
    ui_->browser_path_edit->setToolTip(
        QStringLiteral("The browser's program, when it is not installed where it is usually "
                       "found. Leave empty to use the installed browser."));
    connect(ui_->browser_path_edit, &QLineEdit::editingFinished, this,
            [this] { Q_EMIT browser_path_changed(ui_->browser_path_edit->text().trimmed()); });
    ui_->choose_browser_button = new QPushButton(QStringLiteral("C&hoose..."), browser_row);
    ui_->choose_browser_button->setAutoDefault(false);
    connect(ui_->choose_browser_button, &QPushButton::clicked, this,
            [this] { choose_browser_program(); });
    browser_row_layout->addWidget(ui_->browser_path_edit, 1);
    browser_row_layout->addWidget(ui_->choose_browser_button);
    browser_form->addRow(QStringLiteral("Browser program:"), browser_row);
    ui_->update_url_edit = new QLineEdit(browser_group);
    ui_->update_url_edit->setPlaceholderText(env_.update_info_url);
    ui_->update_url_edit->setToolTip(
        QStringLiteral("Where the update check reads the version information; leave empty for "
                       "the usual address, or give the address of a self-hosted update file."));
    browser_form->addRow(QStringLiteral("Update address:"), ui_->update_url_edit);

    ui_->profile_management_group =
        new QGroupBox(QStringLiteral("Manage Accounts / Profiles"), content);
    // The dashboard fills the group; until it does, an empty box would only take room.
    auto* profile_layout = new QVBoxLayout(ui_->profile_management_group);
    profile_layout->setContentsMargins(9, 9, 9, 9);
    DashboardEnvironment dashboard_env = env_.dashboard;
    dashboard_env.username = [this] { return ui_->username_edit->text(); };
    dashboard_env.save_window_state = [this] { return save_settings(); };
    if (!dashboard_env.quit_application) {
        dashboard_env.quit_application = env_.quit_application;
    }
    ui_->profile_dashboard = new ProfileDashboard(
        ui_->profile_management_group, profile_name_, user_data_dir_,
        [this](const QString& line) { log(line); }, dashboard_env, this);
    ui_->profile_dashboard->setup_profile_management_group();
    profile_status_timer_ = ui_->profile_dashboard->profile_status_timer;

    // A practice run of the current preferences, away from the real marketplace.
    auto* rehearse_row = new QHBoxLayout;
    ui_->rehearse_button =
        new QPushButton(QStringLiteral("Rehearse on the practice marketplace..."), content);
    ui_->rehearse_button->setToolTip(
        QStringLiteral("Runs the bot with your current preferences on a practice marketplace on "
                       "this computer, with its practice account, and shows what it would do."));
    connect(ui_->rehearse_button, &QPushButton::clicked, this, [this] { on_rehearse_clicked(); });
    rehearse_row->addWidget(ui_->rehearse_button);
    ui_->check_pages_button = new QPushButton(QStringLiteral("Check pages..."), content);
    ui_->check_pages_button->setToolTip(
        QStringLiteral("Opens the marketplace's home page, the first question and its bid form "
                       "(without bidding) and shows which of the elements the bot needs it "
                       "finds."));
    connect(ui_->check_pages_button, &QPushButton::clicked, this,
            [this] { on_check_pages_clicked(); });
    rehearse_row->addWidget(ui_->check_pages_button);
    ui_->update_check_button = new QPushButton(QStringLiteral("Check for &Updates"), content);
    ui_->update_check_button->setAutoDefault(false);
    ui_->update_check_button->setToolTip(
        QStringLiteral("Asks the update address whether a newer version is out."));
    connect(ui_->update_check_button, &QPushButton::clicked, this,
            [this] { launch_update_check_task(); });
    rehearse_row->addWidget(ui_->update_check_button);
    rehearse_row->addStretch();

    content_layout->addWidget(credentials_group);
    content_layout->addLayout(rehearse_row);
    content_layout->addWidget(ui_->profile_management_group);
    content_layout->addWidget(browser_group);
    content_layout->addStretch();
    scroll->setWidget(content);
    return tab;
}

QWidget* MainWindow::setup_filters_tab() {
    auto* tab = new QWidget;
    auto* tab_layout = new QVBoxLayout(tab);

    auto* group = new QGroupBox(QStringLiteral("Bidding Filters"), tab);
    auto* form = new QFormLayout(group);

    ui_->min_deadline_combo = new QComboBox(group);
    ui_->min_deadline_combo->addItems(deadline_options_list());
    take_schema_default(ui_->min_deadline_combo, browser::settings::KEY_MIN_DEADLINE_TEXT_SAVED);
    form->addRow(QStringLiteral("Min deadline:"),
                 row_with_help(ui_->min_deadline_combo,
                               QStringLiteral("Minimum time allowed for completing the task. "
                                              "Select 'Any Deadline' to ignore this filter."),
                               group));

    auto* budget_box = new QWidget(group);
    auto* budget_layout = new QVBoxLayout(budget_box);
    budget_layout->setContentsMargins(0, 0, 0, 0);
    ui_->min_budget_spin = new QDoubleSpinBox(budget_box);
    take_schema_range(ui_->min_budget_spin, browser::settings::KEY_MIN_BUDGET);
    ui_->min_budget_spin->setSingleStep(1);
    ui_->min_budget_spin->setDecimals(2);
    ui_->min_budget_spin->setPrefix(QStringLiteral("$ "));
    ui_->min_budget_spin->setValue(
        schema_window_default<double>(browser::settings::KEY_MIN_BUDGET));
    ui_->ignore_min_budget_check = new QCheckBox(QStringLiteral("Bid on any amount"), budget_box);
    take_schema_default(ui_->ignore_min_budget_check, browser::settings::KEY_IGNORE_MIN_BUDGET);
    ui_->ignore_min_budget_check->setToolTip(
        QStringLiteral("If checked, the minimum budget filter will be ignored."));
    connect(ui_->ignore_min_budget_check, &QCheckBox::stateChanged, this,
            [this] { toggle_min_budget_spin_state(); });
    budget_layout->addWidget(ui_->min_budget_spin);
    budget_layout->addWidget(ui_->ignore_min_budget_check);
    form->addRow(QStringLiteral("Min budget:"),
                 row_with_help(budget_box,
                               QStringLiteral("Minimum price of questions to bid on (if 'Bid on "
                                              "any amount' is unchecked)."),
                               group));

    ui_->pay_after_percentage_spin = new QSpinBox(group);
    ui_->downpayment_percentage_spin = new QSpinBox(group);
    const std::pair<QSpinBox*, const char*> shares[] = {
        {ui_->pay_after_percentage_spin, browser::settings::KEY_PAY_AFTER_PERCENTAGE},
        {ui_->downpayment_percentage_spin, browser::settings::KEY_DOWNPAYMENT_PERCENTAGE}};
    for (const auto& share : shares) {
        QSpinBox* spin = share.first;
        const char* key = share.second;
        take_schema_range(spin, key);
        spin->setSingleStep(1);
        spin->setSuffix(QStringLiteral(" %"));
        spin->setValue(schema_window_default<int>(key));
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, spin](int value) { sync_percentages(spin, value); });
    }
    form->addRow(
        QStringLiteral("Pay after finish percentage:"),
        row_with_help(ui_->pay_after_percentage_spin,
                      QStringLiteral("Percentage of the total price to be paid after completion"),
                      group));
    form->addRow(
        QStringLiteral("Downpayment percentage:"),
        row_with_help(ui_->downpayment_percentage_spin,
                      QStringLiteral("Percentage of the total price to be paid upfront"), group));

    ui_->notify_after_bid_check = new QCheckBox(group);
    take_schema_default(ui_->notify_after_bid_check, browser::settings::KEY_NOTIFY_AFTER_BID);
    form->addRow(
        QStringLiteral("Notify after bid:"),
        row_with_help(ui_->notify_after_bid_check,
                      QStringLiteral("Play a sound notification after placing a bid"), group));

    ui_->save_filter_settings_check = new QCheckBox(QStringLiteral("Save filter settings"), tab);
    ui_->save_filter_settings_check->setChecked(true);

    ui_->review_lane_box = new ReviewLaneBox(tab);
    ui_->active_hours_editor = new ActiveHoursEditor(tab);

    tab_layout->addWidget(group);
    tab_layout->addWidget(ui_->review_lane_box);
    tab_layout->addWidget(ui_->active_hours_editor);
    tab_layout->addWidget(ui_->save_filter_settings_check);
    tab_layout->addStretch();

    toggle_min_budget_spin_state();
    return tab;
}

void MainWindow::toggle_password_visibility() {
    if (ui_->password_edit->echoMode() == QLineEdit::Password) {
        ui_->password_edit->setEchoMode(QLineEdit::Normal);
        ui_->toggle_password_button->setText(QStringLiteral("Hide"));
    } else {
        ui_->password_edit->setEchoMode(QLineEdit::Password);
        ui_->toggle_password_button->setText(QStringLiteral("Show"));
    }
}

void MainWindow::toggle_min_budget_spin_state() {
    if (ui_->ignore_min_budget_check->isChecked()) {
        ui_->min_budget_spin->setEnabled(false);
        ui_->min_budget_spin->setToolTip(
            QStringLiteral("Disabled because 'Bid on any amount' is checked."));
    } else {
        ui_->min_budget_spin->setEnabled(true);
        ui_->min_budget_spin->setToolTip(QStringLiteral("Minimum price of questions to bid on."));
    }
}

void MainWindow::sync_percentages(QSpinBox* changed, int value) {
    QSpinBox* other = changed == ui_->pay_after_percentage_spin ? ui_->downpayment_percentage_spin
                                                                : ui_->pay_after_percentage_spin;
    // The other box's own change must not echo back into this one.
    const QSignalBlocker blocker(other);
    other->setValue(100 - value);
}

browser::SettingsRecord MainWindow::get_current_settings() const {
    namespace s = browser::settings;
    const QString deadline = ui_->min_deadline_combo->currentText();
    const bool any_amount = ui_->ignore_min_budget_check->isChecked();
    const auto strings = [](const QStringList& list) {
        auto array = nlohmann::ordered_json::array();
        for (const QString& item : list) {
            array.push_back(item.toStdString());
        }
        return array;
    };

    browser::SettingsRecord record = browser::SettingsRecord::object();
    record[s::KEY_MIN_DEADLINE_TEXT] = deadline.toStdString();
    record[s::KEY_MIN_BUDGET] = any_amount ? 0.0 : ui_->min_budget_spin->value();
    record[s::KEY_DELAY_REFRESH] = 10;
    record[s::KEY_PAY_AFTER_PERCENTAGE] = ui_->pay_after_percentage_spin->value() / 100.0;
    record[s::KEY_DOWNPAYMENT_PERCENTAGE] = ui_->downpayment_percentage_spin->value() / 100.0;
    record[s::KEY_NOTIFY_AFTER_BID] = ui_->notify_after_bid_check->isChecked();
    record[s::KEY_DEBUG_MODE] = debug_mode_setting_;
    record[s::KEY_CLEAR_PROCESSED_ON_START] = clear_processed_setting_;
    record[s::KEY_ENABLE_AVOID_CLIENTS] =
        ui_->avoid_clients_tab->enable_avoid_clients_check->isChecked();
    record[s::KEY_AVOID_CLIENTS_LIST] = strings(ui_->avoid_clients_tab->avoided_clients());
    record[s::KEY_ENABLE_SUBJECT_FILTERING] =
        ui_->subjects_tab->enable_subject_filtering_check->isChecked();
    record[s::KEY_IGNORED_SUBJECT_URL_FRAGMENTS] =
        strings(ui_->subjects_tab->ignored_subject_url_fragments());
    record[s::KEY_ENABLE_KEYWORD_FILTERING] =
        ui_->keywords_tab->enable_keyword_filtering_check->isChecked();
    record[s::KEY_IGNORED_KEYWORDS_LIST] = strings(ui_->keywords_tab->ignored_keywords());
    record[s::KEY_IGNORE_DEADLINE_FILTER] = deadline == QLatin1String(ANY_DEADLINE);
    record[s::KEY_MIN_DEADLINE_HOURS_FOR_BOT] = deadline_hours(deadline);
    record[s::KEY_IGNORE_MIN_BUDGET_FILTER] = any_amount;
    record[s::KEY_ENABLE_SPONSOR_BIDS] =
        ui_->sponsor_bids_tab->enable_sponsor_bids_check->isChecked();
    record[s::KEY_SPONSOR_BID_MODE] =
        ui_->sponsor_bids_tab->sponsor_bid_mode_combo->currentText().toStdString();
    record[s::KEY_SPONSOR_BID_PERCENTAGE] =
        ui_->sponsor_bids_tab->sponsor_bid_percentage_spin->value();
    record[s::KEY_FIXED_SPONSOR_AMOUNT] = ui_->sponsor_bids_tab->fixed_sponsor_amount_spin->value();
    record[s::KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR] =
        ui_->sponsor_bids_tab->enable_min_price_for_sponsor_check->isChecked();
    record[s::KEY_MIN_QUESTION_PRICE_FOR_SPONSOR] =
        ui_->sponsor_bids_tab->min_question_price_for_sponsor_spin->value();
    record[s::KEY_ENABLE_MAX_SPONSOR_CAP] =
        ui_->sponsor_bids_tab->enable_max_sponsor_cap_check->isChecked();
    record[s::KEY_HEADLESS_MODE] = ui_->run_in_background_check->isChecked();
    record[s::KEY_USER_DATA_PATH] = data_path_.toStdString();
    record[s::KEY_MAX_SPONSOR_CAP_AMOUNT] =
        ui_->sponsor_bids_tab->max_sponsor_cap_amount_spin->value();
    record[s::KEY_CHROME_CHANNEL_OR_PATH] = browser_channel().toStdString();
    record[s::KEY_ENABLE_AUTO_MESSAGING] =
        ui_->auto_message_tab->enable_auto_messaging_check->isChecked();
    record[s::KEY_CUSTOM_MESSAGES] = strings(ui_->auto_message_tab->custom_messages());
    record[s::KEY_ENABLE_DAILY_SPONSOR_BUDGET] =
        ui_->sponsor_bids_tab->enable_daily_sponsor_budget_check->isChecked();
    record[s::KEY_DAILY_SPONSOR_BUDGET_AMOUNT] =
        ui_->sponsor_bids_tab->daily_sponsor_budget_amount_spin->value();
    record[s::KEY_ACTIVE_HOURS] = browser::active_hours_to_json(ui_->active_hours_editor->hours());
    record[s::KEY_ENABLE_REVIEW_LANE] = ui_->review_lane_box->enable_check->isChecked();
    record[s::KEY_REVIEW_MIN_PRICE] = ui_->review_lane_box->min_price_spin->value();
    record[s::KEY_REVIEW_TIMEOUT_MINUTES] = ui_->review_lane_box->timeout_minutes_spin->value();
    record[s::KEY_REVIEW_TIMEOUT_ACTION] = ui_->review_lane_box->timeout_action().toStdString();
    record[s::KEY_OPEN_DEBUGGING_PORT] = open_debugging_port_setting_;
    return record;
}

void SettingRows::login_tab(SettingRowList<MainWindow>& rows) {
    namespace s = browser::settings;
    constexpr SaveGroup FILTERS = SaveGroup::Filters;
    rows.bind(
        s::KEY_USERNAME, SaveGroup::Credentials,
        [](const MainWindow& w) {
            return nlohmann::ordered_json(w.ui_->username_edit->text().toStdString());
        },
        [](MainWindow& w, const nlohmann::ordered_json& value) {
            w.ui_->username_edit->setText(detail::text_of(value));
            return true;
        });
    // Only read: a saved password lives in the credential store (save_settings).
    rows.bind(s::KEY_PASSWORD, SaveGroup::Never, {},
              [](MainWindow& w, const nlohmann::ordered_json& value) {
                  w.move_legacy_password(detail::text_of(value));
                  return true;
              });
    rows.choice_box(
            s::KEY_MIN_DEADLINE_TEXT_SAVED, FILTERS,
            [](const MainWindow& w) { return w.ui_->min_deadline_combo; },
            [](MainWindow& w, const QString& text) {
                const int index = w.ui_->min_deadline_combo->findText(text, Qt::MatchExactly);
                if (index >= 0) {
                    w.ui_->min_deadline_combo->setCurrentIndex(index);
                }
                return index >= 0;
            })
        .bad_choice_selects_default = true;
    // Written for older readers; the text above is what a load uses.
    rows.bind(s::KEY_MIN_DEADLINE_INDEX, FILTERS,
              [](const MainWindow& w) {
                  return nlohmann::ordered_json(w.ui_->min_deadline_combo->currentIndex());
              },
              {});
    rows.amount_box(s::KEY_MIN_BUDGET, FILTERS,
                    [](const MainWindow& w) { return w.ui_->min_budget_spin; });
    rows.check_box(
        s::KEY_IGNORE_MIN_BUDGET, FILTERS,
        [](const MainWindow& w) { return w.ui_->ignore_min_budget_check; },
        [](MainWindow& w) { w.toggle_min_budget_spin_state(); });
    // The two shares are coupled (each sets the other to 100 minus it): the later one wins.
    rows.whole_box(s::KEY_PAY_AFTER_PERCENTAGE, FILTERS,
                   [](const MainWindow& w) { return w.ui_->pay_after_percentage_spin; });
    rows.whole_box(s::KEY_DOWNPAYMENT_PERCENTAGE, FILTERS,
                   [](const MainWindow& w) { return w.ui_->downpayment_percentage_spin; });
    rows.check_box(s::KEY_NOTIFY_AFTER_BID, FILTERS,
                   [](const MainWindow& w) { return w.ui_->notify_after_bid_check; });
}

void SettingRows::active_hours(SettingRowList<MainWindow>& rows) {
    namespace s = browser::settings;
    // The weekly schedule; ranges that do not read are left out and named in the log.
    rows.bind(
        s::KEY_ACTIVE_HOURS, SaveGroup::Filters,
        [](const MainWindow& w) {
            return browser::active_hours_to_json(w.ui_->active_hours_editor->hours());
        },
        [](MainWindow& w, const nlohmann::ordered_json& value) {
            const browser::ActiveHoursReading reading = browser::active_hours_from_json(value);
            for (const QString& problem : reading.problems) {
                w.log(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: "
                                     "'%2' %3.")
                          .arg(w.settings_file_path(), QString::fromLatin1(s::KEY_ACTIVE_HOURS),
                               problem));
            }
            w.ui_->active_hours_editor->set_hours(reading.hours);
            return true;
        });
}

}  // namespace ui
