// The profile's settings.json and the saved password in the credential store.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "async/errors.h"
#include "platform/credential_store.h"
#include "ui/main_window.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subjects_tab.h"

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

// The typed reads of a settings value. A value of the wrong JSON type is an error of the whole
// load (the keys applied before it stay applied).
const Json& value_of(const Json& settings, const char* key) {
    return settings.at(key);
}

bool read_bool(const Json& settings, const char* key) {
    const Json& value = value_of(settings, key);
    if (!value.is_boolean()) {
        throw std::runtime_error(std::string("'") + key + "' is not true or false");
    }
    return value.get<bool>();
}

double read_number(const Json& settings, const char* key) {
    const Json& value = value_of(settings, key);
    if (!value.is_number()) {
        throw std::runtime_error(std::string("'") + key + "' is not a number");
    }
    return value.get<double>();
}

// A whole number, a fraction truncated; far-out values are held at a bound the boxes clamp
// further, so the conversion never overflows.
int read_whole_number(const Json& settings, const char* key) {
    const double number = std::trunc(read_number(settings, key));
    return static_cast<int>(std::clamp(number, -1.0e9, 1.0e9));
}

QString read_string(const Json& settings, const char* key) {
    const Json& value = value_of(settings, key);
    if (!value.is_string()) {
        throw std::runtime_error(std::string("'") + key + "' is not a text");
    }
    return QString::fromStdString(value.get<std::string>());
}

// A stored list, entry by entry through `append` (which trims and skips blanks), after `clear`.
// Only an array is applied; anything else leaves the list as built.
template <typename Clear, typename Append>
void read_list(const Json& settings, const char* key, Clear clear, Append append) {
    if (!settings.contains(key) || !settings[key].is_array()) {
        return;
    }
    clear();
    for (const Json& entry : settings[key]) {
        if (!entry.is_string()) {
            throw std::runtime_error(std::string("an entry of '") + key + "' is not a text");
        }
        append(QString::fromStdString(entry.get<std::string>()));
    }
}

Json string_array(const QStringList& list) {
    Json array = Json::array();
    for (const QString& item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

// The whole object, written through a temporary file and a rename: a failed write leaves the
// old file as it was.
void write_settings_file(const QString& path, const Json& settings) {
    const std::string text = settings.dump(4, ' ', true);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    if (!file.commit()) {
        throw std::runtime_error("cannot replace " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

}  // namespace

QString MainWindow::settings_file_path() const {
    return QDir(data_path).filePath(QString::fromLatin1(SETTINGS_FILE_NAME));
}

void MainWindow::load_settings() {
    const QString path = settings_file_path();
    bool legacy_password_found = false;

    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("SETTINGS_JSON: settings.json not found at %1. Using default UI values.")
                .arg(path));
    } else {
        Json settings;
        bool parsed = false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: %2. Using "
                               "default UI values.")
                    .arg(path, file.errorString()));
        } else {
            try {
                settings = Json::parse(file.readAll().toStdString());
                parsed = true;
            } catch (const Json::parse_error& e) {
                // The parser's own message quotes the text it stopped at, which may be a saved
                // password: name the position only.
                log(QStringLiteral("SETTINGS_JSON_ERROR: Error decoding %1: syntax error at byte "
                                   "%2. Using default UI values.")
                        .arg(path)
                        .arg(static_cast<qulonglong>(e.byte)));
            }
        }
        if (parsed) {
            try {
                if (!settings.is_object()) {
                    throw std::runtime_error("the file does not hold a JSON object");
                }
                log(QStringLiteral("SETTINGS_JSON: Loaded settings.json successfully."));

                if (settings.contains("username")) {
                    username_edit->setText(read_string(settings, "username"));
                }
                if (settings.contains("password")) {
                    const QString legacy = read_string(settings, "password");
                    bool remove_key = true;
                    if (!legacy.isEmpty()) {
                        legacy_password_found = true;
                        password_edit->setText(legacy);
                        const QString error = platform::credential_store().write(
                            SERVICE_NAME, QString::fromLatin1(SITE_PASSWORD_ENTRY), legacy);
                        if (!error.isEmpty()) {
                            // The key stays for a later launch to move.
                            remove_key = false;
                            log(QStringLiteral("SETTINGS_JSON: Could not move the saved password "
                                               "to the credential store: %1")
                                    .arg(error));
                        }
                    }
                    if (remove_key) {
                        Json without = settings;
                        without.erase("password");
                        try {
                            write_settings_file(path, without);
                            log(
                                QStringLiteral("SETTINGS_JSON: Removed the old password entry "
                                               "from settings.json."));
                        } catch (const std::exception& e) {
                            log(QStringLiteral("SETTINGS_JSON: Could not remove the old password "
                                               "entry from settings.json: %1")
                                    .arg(QString::fromUtf8(e.what())));
                        }
                    }
                }
                if (settings.contains("min_deadline_text_saved")) {
                    const QString saved = read_string(settings, "min_deadline_text_saved");
                    const int index = min_deadline_combo->findText(saved, Qt::MatchExactly);
                    min_deadline_combo->setCurrentIndex(
                        index >= 0
                            ? index
                            : min_deadline_combo->findText(QString::fromLatin1(ANY_DEADLINE)));
                }
                if (settings.contains("min_budget")) {
                    min_budget_spin->setValue(read_number(settings, "min_budget"));
                }
                if (settings.contains("ignore_min_budget")) {
                    ignore_min_budget_check->setChecked(read_bool(settings, "ignore_min_budget"));
                }
                _toggle_min_budget_spin_state();
                if (settings.contains("pay_after_percentage")) {
                    pay_after_percentage_spin->setValue(
                        read_whole_number(settings, "pay_after_percentage"));
                }
                if (settings.contains("downpayment_percentage")) {
                    downpayment_percentage_spin->setValue(
                        read_whole_number(settings, "downpayment_percentage"));
                }
                if (settings.contains("notify_after_bid")) {
                    notify_after_bid_check->setChecked(read_bool(settings, "notify_after_bid"));
                }
                if (settings.contains("debug_mode")) {
                    debug_mode_setting = read_bool(settings, "debug_mode");
                }
                if (settings.contains("clear_processed_on_start")) {
                    clear_processed_setting = read_bool(settings, "clear_processed_on_start");
                }
                if (settings.contains("headless_mode")) {
                    run_in_background_check->setChecked(read_bool(settings, "headless_mode"));
                }

                read_list(
                    settings, "avoid_clients_list",
                    [this] { avoid_clients_tab->set_avoided_clients({}); },
                    [this](const QString& name) {
                        avoid_clients_tab->append_stored_avoided_client(name);
                    });
                if (settings.contains("enable_avoid_clients")) {
                    avoid_clients_tab->enable_avoid_clients_check->setChecked(
                        read_bool(settings, "enable_avoid_clients"));
                }
                read_list(
                    settings, "ignored_subjects_list",
                    [this] { subjects_tab->set_ignored_subjects({}); },
                    [this](const QString& name) {
                        subjects_tab->append_stored_ignored_subject(name);
                    });
                if (settings.contains("enable_subject_filtering")) {
                    subjects_tab->enable_subject_filtering_check->setChecked(
                        read_bool(settings, "enable_subject_filtering"));
                }
                read_list(
                    settings, "ignored_keywords_list",
                    [this] { keywords_tab->set_ignored_keywords({}); },
                    [this](const QString& keyword) {
                        keywords_tab->append_stored_ignored_keyword(keyword);
                    });
                if (settings.contains("enable_keyword_filtering")) {
                    keywords_tab->enable_keyword_filtering_check->setChecked(
                        read_bool(settings, "enable_keyword_filtering"));
                }

                if (settings.contains("sponsor_bid_mode")) {
                    sponsor_bids_tab->set_sponsor_bid_mode(
                        read_string(settings, "sponsor_bid_mode"));
                }
                if (settings.contains("sponsor_bid_percentage")) {
                    sponsor_bids_tab->sponsor_bid_percentage_spin->setValue(
                        read_number(settings, "sponsor_bid_percentage"));
                }
                if (settings.contains("fixed_sponsor_amount")) {
                    sponsor_bids_tab->fixed_sponsor_amount_spin->setValue(
                        read_number(settings, "fixed_sponsor_amount"));
                }
                if (settings.contains("enable_min_question_price_for_sponsor")) {
                    sponsor_bids_tab->enable_min_price_for_sponsor_check->setChecked(
                        read_bool(settings, "enable_min_question_price_for_sponsor"));
                }
                if (settings.contains("min_question_price_for_sponsor")) {
                    sponsor_bids_tab->min_question_price_for_sponsor_spin->setValue(
                        read_number(settings, "min_question_price_for_sponsor"));
                }
                if (settings.contains("enable_max_sponsor_cap")) {
                    sponsor_bids_tab->enable_max_sponsor_cap_check->setChecked(
                        read_bool(settings, "enable_max_sponsor_cap"));
                }
                if (settings.contains("max_sponsor_cap_amount")) {
                    sponsor_bids_tab->max_sponsor_cap_amount_spin->setValue(
                        read_number(settings, "max_sponsor_cap_amount"));
                }
                sponsor_bids_tab->_toggle_sponsor_percentage_spin_state();

                if (settings.contains("enable_auto_messaging")) {
                    auto_message_tab->enable_auto_messaging_check->setChecked(
                        read_bool(settings, "enable_auto_messaging"));
                }
                read_list(
                    settings, "custom_messages",
                    [this] { auto_message_tab->set_custom_messages({}); },
                    [this](const QString& message) {
                        auto_message_tab->append_stored_custom_message(message);
                    });

                if (settings.contains("auto_clear_interval")) {
                    clients_log_tab->set_auto_clear_interval(
                        read_string(settings, "auto_clear_interval"));
                }
                if (settings.contains("enable_auto_clear")) {
                    clients_log_tab->enable_auto_clear_check->setChecked(
                        read_bool(settings, "enable_auto_clear"));
                }
                log(QStringLiteral("SETTINGS_JSON: UI settings applied from settings.json."));
            } catch (const std::exception& e) {
                log(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: %2. "
                                   "Using default UI values.")
                        .arg(path, QString::fromUtf8(e.what())));
                // The dependent enabled states follow whatever was applied.
                _toggle_min_budget_spin_state();
                sponsor_bids_tab->_toggle_sponsor_percentage_spin_state();
            }
        }
    }

    if (!legacy_password_found) {
        const platform::CredentialRead read = platform::credential_store().read(
            SERVICE_NAME, QString::fromLatin1(SITE_PASSWORD_ENTRY));
        if (!read.error.isEmpty()) {
            log(QStringLiteral("SETTINGS_JSON: Could not read the saved password: %1")
                    .arg(read.error));
        } else if (read.value) {
            password_edit->setText(*read.value);
        }
    }

    save_filter_settings_check->setChecked(true);
    save_credentials_check->setChecked(true);

    clients_log_tab->load_messaged_clients_from_file();
}

void MainWindow::save_settings() {
    log(QStringLiteral("SETTINGS_SAVE_ATTEMPT: Attempting to save settings..."));
    const QString path = settings_file_path();
    try {
        Json settings = Json::object();
        {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                Json existing = Json::parse(file.readAll().toStdString(), nullptr,
                                            /*allow_exceptions=*/false);
                if (existing.is_object()) {
                    settings = std::move(existing);
                }
            }
        }

        if (save_credentials_check->isChecked()) {
            settings["username"] = username_edit->text().toStdString();
            const QString password = password_edit->text();
            const QString entry = QString::fromLatin1(SITE_PASSWORD_ENTRY);
            const QString error =
                password.isEmpty()
                    ? platform::credential_store().remove(SERVICE_NAME, entry)
                    : platform::credential_store().write(SERVICE_NAME, entry, password);
            if (error.isEmpty()) {
                settings.erase("password");
            } else {
                // An old password key stays until the store holds the password instead.
                log(QStringLiteral("SETTINGS_JSON: Could not update the saved password: %1")
                        .arg(error));
            }
        }

        if (save_filter_settings_check->isChecked()) {
            settings["min_deadline_text_saved"] = min_deadline_combo->currentText().toStdString();
            settings["min_deadline_index"] = min_deadline_combo->currentIndex();
            settings["min_budget"] = min_budget_spin->value();
            settings["ignore_min_budget"] = ignore_min_budget_check->isChecked();
            settings["pay_after_percentage"] = pay_after_percentage_spin->value();
            settings["downpayment_percentage"] = downpayment_percentage_spin->value();
            settings["notify_after_bid"] = notify_after_bid_check->isChecked();
            settings["debug_mode"] = debug_mode_setting;
            settings["clear_processed_on_start"] = clear_processed_setting;
            settings["headless_mode"] = run_in_background_check->isChecked();
            Json position = Json::object();
            position["x"] = pos().x();
            position["y"] = pos().y();
            settings["window_position"] = position;
            settings["avoid_clients_list"] = string_array(avoid_clients_tab->avoided_clients());
            settings["enable_avoid_clients"] =
                avoid_clients_tab->enable_avoid_clients_check->isChecked();
            settings["ignored_subjects_list"] = string_array(subjects_tab->ignored_subjects());
            settings["enable_subject_filtering"] =
                subjects_tab->enable_subject_filtering_check->isChecked();
            settings["ignored_keywords_list"] = string_array(keywords_tab->ignored_keywords());
            settings["enable_keyword_filtering"] =
                keywords_tab->enable_keyword_filtering_check->isChecked();
            settings["sponsor_bid_mode"] =
                sponsor_bids_tab->sponsor_bid_mode_combo->currentText().toStdString();
            settings["sponsor_bid_percentage"] =
                sponsor_bids_tab->sponsor_bid_percentage_spin->value();
            settings["fixed_sponsor_amount"] = sponsor_bids_tab->fixed_sponsor_amount_spin->value();
            settings["enable_min_question_price_for_sponsor"] =
                sponsor_bids_tab->enable_min_price_for_sponsor_check->isChecked();
            settings["min_question_price_for_sponsor"] =
                sponsor_bids_tab->min_question_price_for_sponsor_spin->value();
            settings["enable_max_sponsor_cap"] =
                sponsor_bids_tab->enable_max_sponsor_cap_check->isChecked();
            settings["max_sponsor_cap_amount"] =
                sponsor_bids_tab->max_sponsor_cap_amount_spin->value();
            settings["enable_auto_messaging"] =
                auto_message_tab->enable_auto_messaging_check->isChecked();
            settings["custom_messages"] = string_array(auto_message_tab->custom_messages());
            settings["auto_clear_interval"] =
                clients_log_tab->auto_clear_combo->currentText().toStdString();
            settings["enable_auto_clear"] = clients_log_tab->enable_auto_clear_check->isChecked();
        }

        write_settings_file(path, settings);
        if (profile_name.isEmpty()) {
            log(QStringLiteral("SETTINGS_JSON: UI settings saved to %1.").arg(path));
        } else {
            log(QStringLiteral("SETTINGS_JSON: UI settings for profile '%1' saved to %2.")
                    .arg(profile_name, path));
        }
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        log(QStringLiteral("Error saving settings: %1").arg(text));
        log(QStringLiteral("Error in save_settings: %1\n%2: %3")
                .arg(text, QString::fromLatin1(async::error_kind(e)), text));
    }
}

}  // namespace ui
