// The profile's settings.json and the saved password in the credential store.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "async/errors.h"
#include "platform/atomic_file.h"
#include "platform/credential_store.h"
#include "platform/json_file.h"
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

// Reads the keys of a settings object one by one. A key whose value has the wrong type, or lies
// outside what the key can hold, is left at its default and named in one log line; the other
// keys load regardless, so one bad value never costs the rest of the tutor's settings.
class KeyReader {
  public:
    KeyReader(const Json& settings, QString path, std::function<void(const QString&)> log)
        : settings_(settings), path_(std::move(path)), log_(std::move(log)) {}

    bool has(const char* key) const { return settings_.contains(key); }

    std::optional<bool> boolean(const char* key) {
        const Json* value = find(key);
        if (value && !value->is_boolean()) {
            return wrong(key, "is not true or false"), std::nullopt;
        }
        return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
    }

    std::optional<double> number(const char* key) {
        const Json* value = find(key);
        if (!value) {
            return std::nullopt;
        }
        if (!value->is_number()) {
            return wrong(key, "is not a number"), std::nullopt;
        }
        const double number = value->get<double>();
        if (!std::isfinite(number)) {
            return wrong(key, "is out of range"), std::nullopt;
        }
        return number;
    }

    // A whole number, a fraction truncated; far-out values are held at a bound the boxes clamp
    // further, so the conversion never overflows.
    std::optional<int> whole_number(const char* key) {
        const std::optional<double> value = number(key);
        if (!value) {
            return std::nullopt;
        }
        return static_cast<int>(std::clamp(std::trunc(*value), -1.0e9, 1.0e9));
    }

    std::optional<QString> text(const char* key) {
        const Json* value = find(key);
        if (value && !value->is_string()) {
            return wrong(key, "is not a text"), std::nullopt;
        }
        return value ? std::optional<QString>(QString::fromStdString(value->get<std::string>()))
                     : std::nullopt;
    }

    // A stored list's text entries; entries that are not texts are left out (one line for the
    // key), the others kept. Nothing when the key is absent or not a list.
    std::optional<QStringList> texts(const char* key) {
        const Json* value = find(key);
        if (!value) {
            return std::nullopt;
        }
        if (!value->is_array()) {
            return wrong(key, "is not a list"), std::nullopt;
        }
        QStringList entries;
        bool skipped = false;
        for (const Json& entry : *value) {
            if (entry.is_string()) {
                entries << QString::fromStdString(entry.get<std::string>());
            } else {
                skipped = true;
            }
        }
        if (skipped) {
            report(QStringLiteral("an entry of '%1' is not a text. Leaving such entries out.")
                       .arg(QString::fromLatin1(key)));
        }
        return entries;
    }

    // A saved text that names none of a box's choices.
    void unknown_choice(const char* key) { wrong(key, "is not one of the choices"); }

  private:
    const Json* find(const char* key) const {
        const auto found = settings_.find(key);
        return found == settings_.end() ? nullptr : &*found;
    }

    void wrong(const char* key, const char* what) {
        report(QStringLiteral("'%1' %2. Using its default value.")
                   .arg(QString::fromLatin1(key), QString::fromLatin1(what)));
    }

    void report(const QString& problem) {
        log_(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: %2")
                 .arg(path_, problem));
    }

    const Json& settings_;
    QString path_;
    std::function<void(const QString&)> log_;
};

// Replaces the list with the stored entries, each through `append` (which trims and skips
// blanks). A missing or unusable list leaves the list as built.
template <typename Clear, typename Append>
void read_list(KeyReader& reader, const char* key, Clear clear, Append append) {
    const std::optional<QStringList> entries = reader.texts(key);
    if (!entries) {
        return;
    }
    clear();
    for (const QString& entry : *entries) {
        append(entry);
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
// old file as it was and gives the system's reason.
void write_settings_file(const QString& path, const Json& settings) {
    const std::string text = settings.dump(4, ' ', true);
    const QString error = platform::write_file_atomically(
        path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    if (!error.isEmpty()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + error.toStdString());
    }
}

// What reading the file gave: its object, or why it could not be used.
struct ReadOutcome {
    std::optional<Json> settings;
    QString decode_error;  // set when the text is not JSON (or nested too deep)
    QString other_error;   // set when the file cannot be read or holds no object
};

ReadOutcome read_settings_file(const QString& path) {
    ReadOutcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.other_error = file.errorString();
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        outcome.other_error = file.errorString();
        return outcome;
    }
    // The error names a byte position only: the text may hold a saved password.
    std::optional<Json> parsed = platform::parse_json_bounded(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        &outcome.decode_error);
    if (!parsed) {
        return outcome;
    }
    if (!parsed->is_object()) {
        outcome.other_error = QStringLiteral("the file does not hold a JSON object");
        return outcome;
    }
    outcome.settings = std::move(parsed);
    return outcome;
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
        ReadOutcome read = read_settings_file(path);
        if (!read.settings) {
            if (!read.decode_error.isEmpty()) {
                log(QStringLiteral(
                        "SETTINGS_JSON_ERROR: Error decoding %1: %2. Using default UI values.")
                        .arg(path, read.decode_error));
            } else {
                log(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: %2. "
                                   "Using default UI values.")
                        .arg(path, read.other_error));
            }
            _keep_unreadable_settings_file_aside();
        } else {
            _apply_settings(*read.settings, legacy_password_found);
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

bool MainWindow::_keep_unreadable_settings_file_aside() {
    // Kept beside the profile's other files, so that the next save, which writes what the
    // window shows, never overwrites the only copy of the tutor's settings.
    QString error;
    const QString kept = platform::keep_unreadable_file_aside(settings_file_path(), &error);
    if (kept.isEmpty()) {
        log(QStringLiteral("SETTINGS_JSON_ERROR: Could not keep the unreadable %1 aside: %2")
                .arg(settings_file_path(), error));
        return false;
    }
    log(QStringLiteral("SETTINGS_JSON: Kept the unreadable settings file as %1.").arg(kept));
    return true;
}

void MainWindow::_apply_settings(const nlohmann::ordered_json& settings,
                                 bool& legacy_password_found) {
    const QString path = settings_file_path();
    KeyReader reader(settings, path, [this](const QString& line) { log(line); });
    log(QStringLiteral("SETTINGS_JSON: Loaded settings.json successfully."));

    if (const auto username = reader.text("username")) {
        username_edit->setText(*username);
    }
    if (const auto legacy = reader.text("password")) {
        bool remove_key = true;
        if (!legacy->isEmpty()) {
            legacy_password_found = true;
            password_edit->setText(*legacy);
            const QString error = platform::credential_store().write(
                SERVICE_NAME, QString::fromLatin1(SITE_PASSWORD_ENTRY), *legacy);
            if (!error.isEmpty()) {
                // The key stays for a later launch to move.
                remove_key = false;
                log(QStringLiteral("SETTINGS_JSON: Could not move the saved password to the "
                                   "credential store: %1")
                        .arg(error));
            }
        }
        if (remove_key) {
            Json without = settings;
            without.erase("password");
            try {
                write_settings_file(path, without);
                log(QStringLiteral(
                    "SETTINGS_JSON: Removed the old password entry from settings.json."));
            } catch (const std::exception& e) {
                log(QStringLiteral("SETTINGS_JSON: Could not remove the old password entry from "
                                   "settings.json: %1")
                        .arg(QString::fromUtf8(e.what())));
            }
        }
    }
    if (reader.has("min_deadline_text_saved")) {
        const auto saved = reader.text("min_deadline_text_saved");
        int index = saved ? min_deadline_combo->findText(*saved, Qt::MatchExactly) : -1;
        if (saved && index < 0) {
            reader.unknown_choice("min_deadline_text_saved");
        }
        if (index < 0) {
            index = min_deadline_combo->findText(QString::fromLatin1(ANY_DEADLINE));
        }
        min_deadline_combo->setCurrentIndex(index);
    }
    if (const auto budget = reader.number("min_budget")) {
        min_budget_spin->setValue(*budget);
    }
    if (const auto ignore = reader.boolean("ignore_min_budget")) {
        ignore_min_budget_check->setChecked(*ignore);
    }
    _toggle_min_budget_spin_state();
    if (const auto pay_after = reader.whole_number("pay_after_percentage")) {
        pay_after_percentage_spin->setValue(*pay_after);
    }
    if (const auto downpayment = reader.whole_number("downpayment_percentage")) {
        downpayment_percentage_spin->setValue(*downpayment);
    }
    if (const auto notify = reader.boolean("notify_after_bid")) {
        notify_after_bid_check->setChecked(*notify);
    }
    if (const auto debug = reader.boolean("debug_mode")) {
        debug_mode_setting = *debug;
    }
    if (const auto clear = reader.boolean("clear_processed_on_start")) {
        clear_processed_setting = *clear;
    }
    if (const auto headless = reader.boolean("headless_mode")) {
        run_in_background_check->setChecked(*headless);
    }
    if (const auto notices = reader.boolean("desktop_notifications")) {
        desktop_notifications_check->setChecked(*notices);
    }

    read_list(
        reader, "avoid_clients_list", [this] { avoid_clients_tab->set_avoided_clients({}); },
        [this](const QString& name) { avoid_clients_tab->append_stored_avoided_client(name); });
    if (const auto enabled = reader.boolean("enable_avoid_clients")) {
        avoid_clients_tab->enable_avoid_clients_check->setChecked(*enabled);
    }
    read_list(
        reader, "ignored_subjects_list", [this] { subjects_tab->set_ignored_subjects({}); },
        [this](const QString& name) { subjects_tab->append_stored_ignored_subject(name); });
    if (const auto enabled = reader.boolean("enable_subject_filtering")) {
        subjects_tab->enable_subject_filtering_check->setChecked(*enabled);
    }
    read_list(
        reader, "ignored_keywords_list", [this] { keywords_tab->set_ignored_keywords({}); },
        [this](const QString& keyword) { keywords_tab->append_stored_ignored_keyword(keyword); });
    if (const auto enabled = reader.boolean("enable_keyword_filtering")) {
        keywords_tab->enable_keyword_filtering_check->setChecked(*enabled);
    }

    if (const auto mode = reader.text("sponsor_bid_mode")) {
        if (!sponsor_bids_tab->set_sponsor_bid_mode(*mode)) {
            reader.unknown_choice("sponsor_bid_mode");
        }
    }
    if (const auto percentage = reader.number("sponsor_bid_percentage")) {
        sponsor_bids_tab->sponsor_bid_percentage_spin->setValue(*percentage);
    }
    if (const auto amount = reader.number("fixed_sponsor_amount")) {
        sponsor_bids_tab->fixed_sponsor_amount_spin->setValue(*amount);
    }
    if (const auto enabled = reader.boolean("enable_min_question_price_for_sponsor")) {
        sponsor_bids_tab->enable_min_price_for_sponsor_check->setChecked(*enabled);
    }
    if (const auto price = reader.number("min_question_price_for_sponsor")) {
        sponsor_bids_tab->min_question_price_for_sponsor_spin->setValue(*price);
    }
    if (const auto enabled = reader.boolean("enable_max_sponsor_cap")) {
        sponsor_bids_tab->enable_max_sponsor_cap_check->setChecked(*enabled);
    }
    if (const auto cap = reader.number("max_sponsor_cap_amount")) {
        sponsor_bids_tab->max_sponsor_cap_amount_spin->setValue(*cap);
    }
    if (const auto enabled = reader.boolean("enable_daily_sponsor_budget")) {
        sponsor_bids_tab->enable_daily_sponsor_budget_check->setChecked(*enabled);
    }
    if (const auto budget = reader.number("daily_sponsor_budget_amount")) {
        sponsor_bids_tab->daily_sponsor_budget_amount_spin->setValue(*budget);
    }
    sponsor_bids_tab->_toggle_sponsor_percentage_spin_state();

    if (const auto enabled = reader.boolean("enable_auto_messaging")) {
        auto_message_tab->enable_auto_messaging_check->setChecked(*enabled);
    }
    read_list(
        reader, "custom_messages", [this] { auto_message_tab->set_custom_messages({}); },
        [this](const QString& message) {
            auto_message_tab->append_stored_custom_message(message);
        });

    if (const auto interval = reader.text("auto_clear_interval")) {
        if (!clients_log_tab->set_auto_clear_interval(*interval)) {
            reader.unknown_choice("auto_clear_interval");
        }
    }
    if (const auto enabled = reader.boolean("enable_auto_clear")) {
        clients_log_tab->enable_auto_clear_check->setChecked(*enabled);
    }
    log(QStringLiteral("SETTINGS_JSON: UI settings applied from settings.json."));
}

void MainWindow::save_settings() {
    log(QStringLiteral("SETTINGS_SAVE_ATTEMPT: Attempting to save settings..."));
    const QString path = settings_file_path();
    try {
        Json settings = Json::object();
        if (QFileInfo::exists(path)) {
            ReadOutcome read = read_settings_file(path);
            if (read.settings) {
                settings = std::move(*read.settings);
            } else if (!_keep_unreadable_settings_file_aside()) {
                // Writing now would overwrite the only copy of what the file held.
                throw std::runtime_error("the unreadable " + path.toStdString() +
                                         " could not be kept aside");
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
            settings["desktop_notifications"] = desktop_notifications_check->isChecked();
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
            settings["enable_daily_sponsor_budget"] =
                sponsor_bids_tab->enable_daily_sponsor_budget_check->isChecked();
            settings["daily_sponsor_budget_amount"] =
                sponsor_bids_tab->daily_sponsor_budget_amount_spin->value();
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
        prompt(QMessageBox::Critical, QStringLiteral("Settings Not Saved"),
               QStringLiteral("Your settings could not be saved: %1\n\nThe settings file was "
                              "left as it was.")
                   .arg(text));
    }
}

}  // namespace ui
