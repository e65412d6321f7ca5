// The profile's settings.json and the saved password in the credential store.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "async/errors.h"
#include "browser/settings.h"
#include "browser/settings_schema.h"
#include "platform/atomic_file.h"
#include "platform/credential_store.h"
#include "platform/json_file.h"
#include "ui/main_window.h"
#include "ui/settings_table.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/review_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subjects_tab.h"
#include "ui/window_widgets.h"

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

// Reads the keys of a settings object one by one. A key whose value has the wrong type, or lies
// outside what the key can hold, is left at its default and named in one log line; the other
// keys load regardless, so one bad value never costs the rest of the tutor's settings.
class KeyReader {
  public:
    // Keeps a reference to the settings object, so that object must outlive the reader. The path
    // serves only to name the file in the log lines.
    KeyReader(const Json& settings, QString path, std::function<void(const QString&)> log)
        : settings_(settings), path_(std::move(path)), log_(std::move(log)) {}

    // True for a key with a null or a value of the wrong type as well. load_row() needs this to
    // tell a bad value from an absent one, since both read as nothing.
    bool has(const char* key) const { return settings_.contains(key); }

    // As in the other typed readers, an absent key gives nothing without a log line, while a value
    // of the wrong type gives nothing and is logged. The comma in the return logs first and then
    // yields the empty result.
    std::optional<bool> boolean(const char* key) {
        const Json* value = find(key);
        if (value && !value->is_boolean()) {
            return wrong(key, "is not true or false"), std::nullopt;
        }
        return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
    }

    // Takes whole numbers and fractions alike, but not a number written as a text, such as "5".
    std::optional<double> number(const char* key) {
        const Json* value = find(key);
        if (!value) {
            return std::nullopt;
        }
        if (!value->is_number()) {
            return wrong(key, "is not a number"), std::nullopt;
        }
        const double number = value->get<double>();
        // NaN would pass through std::clamp unchanged, and converting it to int in whole_number()
        // would be undefined, so it has to stop here.
        if (!std::isfinite(number)) {
            return wrong(key, "is out of range"), std::nullopt;
        }
        return number;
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
        // Nothing and an empty list mean different things to the caller: nothing leaves the
        // window's list alone, while an empty list clears it. From ["a", 3, "b"] the result is a
        // and b; from [3] it is an empty list.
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
        // Reported after the loop, so a list with many bad entries still costs a single log line.
        if (skipped) {
            report(QStringLiteral("an entry of '%1' is not a text. Leaving such entries out.")
                       .arg(QString::fromLatin1(key)));
        }
        return entries;
    }

    std::optional<Json> object(const char* key) {
        const Json* value = find(key);
        if (value && !value->is_object()) {
            return wrong(key, "is not an object"), std::nullopt;
        }
        return value ? std::optional<Json>(*value) : std::nullopt;
    }

    // A saved text that names none of a box's choices.
    void unknown_choice(const char* key) { wrong(key, "is not one of the choices"); }

    // A number beyond the key's range, held at the nearer bound.
    void clamped(const char* key, double stored, double used, const SettingRange& range) {
        report(QStringLiteral("'%1' is %2, outside its range of %3 to %4. Using %5.")
                   .arg(QString::fromLatin1(key), QString::number(stored),
                        QString::number(range.low), QString::number(range.high),
                        QString::number(used)));
    }

    void out_of_range(const char* key) { wrong(key, "is out of range"); }

    // A text longer than its field holds, kept cut at the field's limit.
    void cut(const char* key, qsizetype stored, qsizetype kept) {
        report(QStringLiteral("'%1' is %2 characters long, more than its field holds. Keeping "
                              "the first %3.")
                   .arg(QString::fromLatin1(key))
                   .arg(stored)
                   .arg(kept));
    }

  private:
    // Null when the key is absent; otherwise a pointer into the settings object, valid as long as
    // that object is. A stored JSON null counts as found, so the typed readers report it as a
    // wrong type.
    const Json* find(const char* key) const {
        const auto found = settings_.find(key);
        return found == settings_.end() ? nullptr : &*found;
    }

    // Only logs. The default it speaks of is what the widget already shows, unless the row asks
    // load_row() to set one.
    void wrong(const char* key, const char* what) {
        report(QStringLiteral("'%1' %2. Using its default value.")
                   .arg(QString::fromLatin1(key), QString::fromLatin1(what)));
    }

    // Both arguments go in with one arg() call, so a percent sign followed by a digit in the path
    // or the key is not taken for a placeholder.
    void report(const QString& problem) {
        log_(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: %2")
                 .arg(path_, problem));
    }

    const Json& settings_;
    QString path_;
    std::function<void(const QString&)> log_;
};

// The whole object, written through a temporary file and a rename: a failed write leaves the
// old file as it was and gives the system's reason.
void write_settings_file(const QString& path, const Json& settings) {
    const std::string text = settings.dump(4, ' ', true);
    const QString error = platform::write_file_atomically(
        path, QByteArray(text.data(), static_cast<int>(text.size())));
    // Turned into an exception so that save_settings() can handle a failed write in the same place
    // as its other failures; each caller has to catch it.
    if (!error.isEmpty()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + error.toStdString());
    }
}

// What reading the file gave: its object, or why it could not be used.
struct ReadOutcome {
    // Has a value only when the whole read succeeded, so callers test this first and look at the
    // error texts only when it is empty.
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
        &outcome.decode_error, platform::NumberOverflow::AsInfinity);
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

using detail::string_array;
using detail::text_of;

// Without a range the value passes unchanged. The low bound must not exceed the high one, as
// std::clamp requires.
double held_in(const std::optional<SettingRange>& range, double value) {
    return range ? std::clamp(value, range->low, range->high) : value;
}

// Reads the row's key as its type: nothing when it is absent or unusable (which the reader has
// then logged).
std::optional<Json> read_value(const SettingRow& row, KeyReader& reader) {
    switch (row.type) {
        case SettingType::Boolean:
            if (const auto value = reader.boolean(row.key)) {
                return Json(*value);
            }
            break;
        case SettingType::Number:
            if (const auto value = reader.number(row.key)) {
                const double held = held_in(row.range, *value);
                if (held != *value) {
                    reader.clamped(row.key, *value, held, *row.range);
                }
                return Json(held);
            }
            break;
        case SettingType::WholeNumber:
            if (const auto value = reader.number(row.key)) {
                const double whole = std::trunc(*value);
                // Without a range there is no bound to hold it at.
                if (!row.range && std::fabs(whole) > 1.0e9) {
                    reader.out_of_range(row.key);
                    break;
                }
                const double held = held_in(row.range, std::clamp(whole, -1.0e9, 1.0e9));
                if (held != whole) {
                    reader.clamped(row.key, *value, held, *row.range);
                }
                return Json(static_cast<int>(held));
            }
            break;
        case SettingType::Text:
        case SettingType::Choice:
            if (const auto value = reader.text(row.key)) {
                return Json(value->toStdString());
            }
            break;
        case SettingType::TextList:
            if (const auto value = reader.texts(row.key)) {
                return string_array(*value);
            }
            break;
        case SettingType::Object:
            return reader.object(row.key);
        case SettingType::Position:
            break;
    }
    return std::nullopt;
}

void load_row(MainWindow& window, const SettingRow& row, KeyReader& reader) {
    if (!row.set && reader.has(row.key)) {
        // Only written (for older readers): a wrong value is still named.
        (void)read_value(row, reader);
    }
    if (row.set) {
        const bool present = reader.has(row.key);
        const std::optional<Json> value = read_value(row, reader);
        const bool applied = value && row.set(window, *value);
        if (value && !applied) {
            reader.unknown_choice(row.key);
        }
        if (applied && row.type == SettingType::Text && row.get) {
            const auto stored = static_cast<qsizetype>(text_of(*value).size());
            const auto kept = static_cast<qsizetype>(text_of(row.get(window)).size());
            if (kept < stored) {
                reader.cut(row.key, stored, kept);
            }
        }
        if (present && !applied && row.bad_choice_selects_default) {
            row.set(window, row.default_value);
        }
    }
    if (row.after_load) {
        row.after_load(window);
    }
}

// Lifts an owner's rows onto the window: `reach` finds the owner in a window.
template <typename Owner, typename Reach>
void append_rows(std::vector<SettingRow>& table, void (*bind)(SettingRowList<Owner>&),
                 Reach reach) {
    SettingRowList<Owner> list;
    bind(list);
    for (const BoundSetting<Owner>& bound : list.rows()) {
        // The key's type, window default and range come from the settings schema.
        const browser::settings::SchemaRow& schema = browser::settings::schema_row(bound.key);
        SettingRow made{bound.key,
                        schema.type,
                        bound.group,
                        schema.window_default,
                        schema.range,
                        {},
                        {},
                        bound.bad_choice_selects_default,
                        {}};
        if (bound.get) {
            made.get = [reach, get = bound.get](const MainWindow& w) { return get(reach(w)); };
        }
        if (bound.set) {
            made.set = [reach, set = bound.set](MainWindow& w, const Json& value) {
                return set(reach(w), value);
            };
        }
        if (bound.after_load) {
            made.after_load = [reach, after = bound.after_load](MainWindow& w) { after(reach(w)); };
        }
        table.push_back(std::move(made));
    }
}

}  // namespace

std::vector<SettingRow> SettingRows::table() {
    // The window's own rows reach the window itself.
    const auto window = [](auto& w) -> auto& {
        return w;
    };
    std::vector<SettingRow> joined;
    append_rows(joined, &SettingRows::login_tab, window);
    append_rows(joined, &SettingRows::options, window);
    append_rows(joined, &AvoidClientsTab::bind_settings,
                [](const MainWindow& w) -> AvoidClientsTab& { return *w.ui_->avoid_clients_tab; });
    append_rows(joined, &SubjectsTab::bind_settings,
                [](const MainWindow& w) -> SubjectsTab& { return *w.ui_->subjects_tab; });
    append_rows(joined, &KeywordsTab::bind_settings,
                [](const MainWindow& w) -> KeywordsTab& { return *w.ui_->keywords_tab; });
    append_rows(joined, &SponsorBidsTab::bind_settings,
                [](const MainWindow& w) -> SponsorBidsTab& { return *w.ui_->sponsor_bids_tab; });
    append_rows(joined, &AutoMessageTab::bind_settings,
                [](const MainWindow& w) -> AutoMessageTab& { return *w.ui_->auto_message_tab; });
    append_rows(joined, &ClientsLogTab::bind_settings,
                [](const MainWindow& w) -> ClientsLogTab& { return *w.ui_->clients_log_tab; });
    append_rows(joined, &ReviewLaneBox::bind_settings,
                [](const MainWindow& w) -> ReviewLaneBox& { return *w.ui_->review_lane_box; });
    append_rows(joined, &SettingRows::active_hours, window);
    return joined;
}

const std::vector<SettingRow>& settings_table() {
    static const std::vector<SettingRow> rows = SettingRows::table();
    return rows;
}

bool MainWindow::saves(SaveGroup group) const {
    switch (group) {
        case SaveGroup::Credentials:
            return ui_->save_credentials_check->isChecked();
        case SaveGroup::Filters:
            return ui_->save_filter_settings_check->isChecked();
        case SaveGroup::Never:
            break;
    }
    return false;
}

QString MainWindow::settings_file_path() const {
    return QDir(data_path_).filePath(QString::fromLatin1(SETTINGS_FILE_NAME));
}

std::optional<Json> MainWindow::load_settings() {
    const QString path = settings_file_path();
    bool legacy_password_found = false;
    std::optional<Json> loaded;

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
            keep_unreadable_settings_file_aside();
        } else {
            apply_settings(*read.settings, legacy_password_found);
            loaded = std::move(read.settings);
        }
    }

    if (!legacy_password_found) {
        read_saved_password();
    }

    ui_->save_filter_settings_check->setChecked(true);
    ui_->save_credentials_check->setChecked(true);

    ui_->clients_log_tab->load_messaged_clients_from_file();
    return loaded;
}

void MainWindow::read_saved_password() {
    // Asked without waiting: a slow store must not hold up the window. What the tutor types
    // before the answer comes is kept.
    password_read_pending_ = true;
    platform::credential_store().read_async(
        service_name_, QString::fromLatin1(SITE_PASSWORD_ENTRY), this,
        [this](const platform::CredentialRead& read) {
            password_read_pending_ = false;
            if (!read.error.isEmpty()) {
                log(QStringLiteral("SETTINGS_JSON: Could not read the saved password: %1")
                        .arg(read.error));
            } else if (read.value && ui_->password_edit->text().isEmpty()) {
                ui_->password_edit->setText(*read.value);
            }
        });
}

void MainWindow::store_password_in_background(const QString& password) {
    const auto answer = [this](const QString& error) {
        if (!error.isEmpty()) {
            log(QStringLiteral("Password could not be saved to the system's credential store: %1")
                    .arg(error));
            return;
        }
        drop_legacy_password_key();
    };
    platform::CredentialStore& store = platform::credential_store();
    const QString entry = QString::fromLatin1(SITE_PASSWORD_ENTRY);
    if (password.isEmpty()) {
        store.remove_async(service_name_, entry, this, answer);
    } else {
        store.write_async(service_name_, entry, password, this, answer);
    }
}

void MainWindow::move_legacy_password(const QString& legacy) {
    if (legacy.isEmpty()) {
        drop_legacy_password_key();
        return;
    }
    ui_->password_edit->setText(legacy);
    // Without waiting, like every other store call the tutor would wait on.
    platform::credential_store().write_async(
        service_name_, QString::fromLatin1(SITE_PASSWORD_ENTRY), legacy, this,
        [this](const QString& error) {
            if (!error.isEmpty()) {
                // The key stays for a later launch to move.
                log(QStringLiteral("SETTINGS_JSON: Could not move the saved password to the "
                                   "credential store: %1")
                        .arg(error));
                return;
            }
            drop_legacy_password_key();
        });
}

void MainWindow::drop_legacy_password_key() {
    // An old password key stays in the file until the store holds the password instead.
    const QString path = settings_file_path();
    ReadOutcome read = read_settings_file(path);
    if (!read.settings || !read.settings->contains(browser::settings::KEY_PASSWORD)) {
        return;
    }
    read.settings->erase(browser::settings::KEY_PASSWORD);
    try {
        write_settings_file(path, *read.settings);
        log(QStringLiteral("SETTINGS_JSON: Removed the old password entry from settings.json."));
    } catch (const std::exception& e) {
        log(QStringLiteral(
                "SETTINGS_JSON: Could not remove the old password entry from settings.json: %1")
                .arg(QString::fromUtf8(e.what())));
    }
}

bool MainWindow::keep_unreadable_settings_file_aside() {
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

void MainWindow::apply_settings(const nlohmann::ordered_json& settings,
                                bool& legacy_password_found) {
    KeyReader reader(settings, settings_file_path(), [this](const QString& line) { log(line); });
    log(QStringLiteral("SETTINGS_JSON: Loaded settings.json successfully."));
    for (const SettingRow& row : settings_table()) {
        load_row(*this, row, reader);
    }
    // A legacy password filled the field: the store's entry is not read over it.
    const auto legacy = settings.find(browser::settings::KEY_PASSWORD);
    legacy_password_found =
        legacy != settings.end() && legacy->is_string() && !legacy->get<std::string>().empty();
    log(QStringLiteral("SETTINGS_JSON: UI settings applied from settings.json."));
}

void MainWindow::save_password(nlohmann::ordered_json& settings, PasswordSave password_save,
                               std::optional<QString>& in_background) {
    const QString password = ui_->password_edit->text();
    if (password.isEmpty() && password_read_pending_) {
        // The saved password has not come back yet: removing it now would lose it.
        return;
    }
    if (password_save == PasswordSave::InBackground) {
        in_background = password;
        return;
    }
    const QString entry = QString::fromLatin1(SITE_PASSWORD_ENTRY);
    const QString error = password.isEmpty()
                              ? platform::credential_store().remove(service_name_, entry)
                              : platform::credential_store().write(service_name_, entry, password);
    if (error.isEmpty()) {
        settings.erase(browser::settings::KEY_PASSWORD);
    } else {
        // An old password key stays until the store holds the password instead.
        log(QStringLiteral("SETTINGS_JSON: Could not update the saved password: %1").arg(error));
    }
}

bool MainWindow::save_settings(PasswordSave password_save) {
    log(QStringLiteral("SETTINGS_SAVE_ATTEMPT: Attempting to save settings..."));
    const QString path = settings_file_path();
    // Handed to the store once the file is written: an answer that comes at once then finds the
    // file it may have to drop an old password key from.
    std::optional<QString> password_to_store;
    bool saved = false;
    try {
        Json settings = Json::object();
        if (QFileInfo::exists(path)) {
            ReadOutcome read = read_settings_file(path);
            if (read.settings) {
                settings = std::move(*read.settings);
            } else if (!keep_unreadable_settings_file_aside()) {
                // Writing now would overwrite the only copy of what the file held.
                throw std::runtime_error("the unreadable " + path.toStdString() +
                                         " could not be kept aside");
            }
        }

        for (const SettingRow& row : settings_table()) {
            if (row.get && saves(row.group)) {
                settings[row.key] = row.get(*this);
            }
        }
        if (ui_->save_credentials_check->isChecked()) {
            save_password(settings, password_save, password_to_store);
        }

        write_settings_file(path, settings);
        if (profile_name_.isEmpty()) {
            log(QStringLiteral("SETTINGS_JSON: UI settings saved to %1.").arg(path));
        } else {
            log(QStringLiteral("SETTINGS_JSON: UI settings for profile '%1' saved to %2.")
                    .arg(profile_name_, path));
        }
        saved = true;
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
    if (password_to_store) {
        store_password_in_background(*password_to_store);
    }
    return saved;
}

}  // namespace ui
