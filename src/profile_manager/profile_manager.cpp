#include "profile_manager/profile_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/credential_store.h"
#include "platform/filesystem.h"
#include "utils/console.h"
#include "utils/instance_lock.h"

namespace profile_manager {

namespace {

// Holds the bare profile name, since the visible text also carries the " (Running)" or "
// (Stopped)" suffix.
constexpr int NAME_ROLE = Qt::UserRole;

}  // namespace

QStringList list_profile_names(const QString& profiles_dir) {
    QStringList names =
        QDir(profiles_dir)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

bool natural_less(const QString& a, const QString& b) {
    const QVector<uint> left = a.toUcs4();
    const QVector<uint> right = b.toUcs4();
    const auto is_digit = [](uint c) { return c >= '0' && c <= '9'; };
    int i = 0;
    int j = 0;
    while (i < left.size() && j < right.size()) {
        if (is_digit(left[i]) && is_digit(right[j])) {
            // A run of digits against a run of digits: by value (leading zeros aside).
            int end_i = i;
            int end_j = j;
            while (end_i < left.size() && is_digit(left[end_i])) {
                ++end_i;
            }
            while (end_j < right.size() && is_digit(right[end_j])) {
                ++end_j;
            }
            int start_i = i;
            int start_j = j;
            while (start_i + 1 < end_i && left[start_i] == '0') {
                ++start_i;
            }
            while (start_j + 1 < end_j && right[start_j] == '0') {
                ++start_j;
            }
            if (end_i - start_i != end_j - start_j) {
                return end_i - start_i < end_j - start_j;
            }
            for (int k = 0; k < end_i - start_i; ++k) {
                if (left[start_i + k] != right[start_j + k]) {
                    return left[start_i + k] < right[start_j + k];
                }
            }
            i = end_i;
            j = end_j;
            continue;
        }
        if (left[i] != right[j]) {
            return left[i] < right[j];
        }
        ++i;
        ++j;
    }
    if (i < left.size() || j < right.size()) {
        return j < right.size();
    }
    // Equal by value ("a01" and "a1"): code-point order keeps the order total.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// Key under which a profile's password is stored. Saving, renaming and deleting have to agree on
// it, and changing the prefix would leave existing entries unreachable.
QString profile_service_name(const QString& profile_name) {
    return QStringLiteral("QuilloryBot_") + profile_name;
}

QString profile_name_refusal(const QString& name) {
    if (clean_profile_name(name) != name) {
        return ALLOWED_CHARACTERS_TEXT;
    }
    // The lock file "{name}.pid" is the longest name made from it: a file name holds at most
    // 255 bytes (Linux) or 255 UTF-16 units (Windows).
    constexpr int LONGEST = 255 - 4;
    if (name.toUtf8().size() > LONGEST || name.size() > LONGEST) {
        return PROFILE_NAME_TOO_LONG_TEXT;
    }
    return QString();
}

// Drops unwanted characters instead of rejecting the name: "my bot!" becomes "mybot", and "../x"
// becomes "x". With dots and separators gone, the result is a single path component below the
// profiles directory. Letters of any script pass, and whole code points are tested so that
// surrogate pairs stay intact. The result may be empty, which callers have to check.
QString clean_profile_name(const QString& typed) {
    QString cleaned;
    for (const uint code_point : typed.toUcs4()) {
        if (QChar::isLetterOrNumber(code_point) || code_point == '_' || code_point == '-') {
            cleaned.append(QString::fromUcs4(&code_point, 1));
        }
    }
    return cleaned;
}

QString profile_name_note(const QString& typed) {
    const QString cleaned = clean_profile_name(typed);
    if (typed.isEmpty() || cleaned == typed) {
        return QString();
    }
    if (cleaned.isEmpty()) {
        return QStringLiteral(
            "Only letters, numbers, hyphens and underscores can be kept: none are left.");
    }
    return QStringLiteral("It will be saved as: %1").arg(cleaned);
}

ProfileManager::ProfileManager(const QString& user_data_dir, QWidget* parent,
                               prompt::PromptFunction prompt)
    : QDialog(parent),
      prompt_(std::move(prompt)),
      profiles_dir_(QDir(user_data_dir).filePath(QStringLiteral("profiles"))) {
    QDir().mkpath(profiles_dir_);

    setWindowTitle(QStringLiteral("Select a Profile"));
    setMinimumSize(400, 300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(15);

    auto* explanation_label = new QLabel(
        QStringLiteral("Each profile runs a separate instance of the bot with its own settings. "
                       "This is useful for managing several accounts."),
        this);
    explanation_label->setWordWrap(true);
    explanation_label->setStyleSheet(QStringLiteral("font-size: 13px;"));
    layout->addWidget(explanation_label);

    auto* group = new QGroupBox(QStringLiteral("Available Profiles"), this);
    auto* group_layout = new QVBoxLayout(group);
    profile_list_widget = new QListWidget(group);
    profile_list_widget->setSelectionMode(QAbstractItemView::SingleSelection);
    profile_list_widget->installEventFilter(this);
    group_layout->addWidget(profile_list_widget);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    create_button = new QPushButton(QStringLiteral("Create New..."), this);
    create_button->setToolTip(QStringLiteral("Create a new, separate bot profile."));
    rename_button = new QPushButton(QStringLiteral("Rename..."), this);
    rename_button->setToolTip(QStringLiteral("Rename the selected profile."));
    delete_button = new QPushButton(QStringLiteral("Delete"), this);
    delete_button->setToolTip(QStringLiteral("Permanently delete the selected profile."));
    launch_button = new QPushButton(QStringLiteral("Launch Profile"), this);
    launch_button->setToolTip(QStringLiteral("Launch the bot using the selected profile."));
    launch_button->setDefault(true);
    // Return means Launch whichever button has the focus: a focused auto-default button would
    // otherwise take the key (and Delete would ask to delete).
    for (QPushButton* button : {create_button, rename_button, delete_button}) {
        button->setAutoDefault(false);
    }
    launch_button->setStyleSheet(QStringLiteral("font-weight: bold;"));
    buttons->addWidget(create_button);
    buttons->addWidget(rename_button);
    buttons->addWidget(delete_button);
    buttons->addStretch();
    buttons->addWidget(launch_button);
    layout->addLayout(buttons);

    connect(create_button, &QPushButton::clicked, this, &ProfileManager::create_new_profile);
    connect(rename_button, &QPushButton::clicked, this, &ProfileManager::rename_selected_profile);
    connect(delete_button, &QPushButton::clicked, this, &ProfileManager::delete_selected_profile);
    connect(launch_button, &QPushButton::clicked, this, &ProfileManager::launch_selected_profile);
    connect(profile_list_widget, &QListWidget::itemDoubleClicked, this,
            &ProfileManager::launch_selected_profile);
    connect(profile_list_widget, &QListWidget::itemSelectionChanged, this,
            &ProfileManager::update_button_states);

    load_profiles();
}

// Sees the list's events before the list does. Returning true consumes the key; everything else
// goes on to the base class.
bool ProfileManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == profile_list_widget && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so the dialog's default button does not launch a second time.
            launch_selected_profile();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ProfileManager::set_selection_buttons_enabled(bool enabled) {
    launch_button->setEnabled(enabled);
    delete_button->setEnabled(enabled);
    rename_button->setEnabled(enabled);
}

void ProfileManager::load_profiles() {
    {
        // Rebuilding the rows must not probe once per removed row.
        const QSignalBlocker quiet(profile_list_widget);
        profile_list_widget->clear();
    }
    const QDir profiles(profiles_dir_);
    if (!profiles.exists()) {
        set_selection_buttons_enabled(false);
        return;
    }
    const QStringList names = list_profile_names(profiles_dir_);
    {
        const QSignalBlocker quiet(profile_list_widget);
        for (const QString& name : names) {
            const bool running = utils::is_profile_running(name);
            auto* item = new QListWidgetItem(
                name + (running ? QStringLiteral(" (Running)") : QStringLiteral(" (Stopped)")));
            item->setData(NAME_ROLE, name);
            if (running) {
                QFont font = item->font();
                font.setItalic(true);
                item->setFont(font);
                item->setForeground(QColor(Qt::gray));
            }
            profile_list_widget->addItem(item);
        }
    }
    if (profile_list_widget->count() > 0) {
        profile_list_widget->setCurrentRow(0);
        update_button_states();
    } else {
        set_selection_buttons_enabled(false);
    }
}

std::optional<QString> ProfileManager::selected_name() const {
    const QList<QListWidgetItem*> selected = profile_list_widget->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first()->data(NAME_ROLE).toString();
}

void ProfileManager::update_button_states() {
    const std::optional<QString> name = selected_name();
    if (!name) {
        set_selection_buttons_enabled(false);
    } else {
        set_selection_buttons_enabled(!utils::is_profile_running(*name));
    }
    create_button->setEnabled(true);
}

void ProfileManager::select_profile(const QString& name) {
    for (int row = 0; row < profile_list_widget->count(); ++row) {
        if (profile_list_widget->item(row)->data(NAME_ROLE).toString() == name) {
            profile_list_widget->setCurrentRow(row);
            return;
        }
    }
}

bool ProfileManager::is_taken(const QString& name) const {
    // The file system's own comparison: on Windows, names differing in case only are the same.
    return QFileInfo::exists(QDir(profiles_dir_).filePath(name));
}

void ProfileManager::show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    prompt::Prompt box;
    box.icon = icon;
    box.title = title;
    box.text = text;
    prompt_(this, box);
}

// The name box shows while typing what a name will be saved as when cleaning changes it, so
// that "bad name!" is seen to become "badname" before it is saved.
std::optional<QString> ProfileManager::ask_profile_name(const QString& title, const QString& label,
                                                        const QString& initial) {
    QString typed;
    prompt::Prompt box;
    box.icon = QMessageBox::NoIcon;
    box.title = title;
    box.text = label;
    box.text_field = initial;
    box.text_answer = &typed;
    box.text_note = profile_name_note;
    if (!prompt_(this, box)) {
        return std::nullopt;
    }
    return typed;
}

void ProfileManager::create_new_profile() {
    const std::optional<QString> answer =
        ask_profile_name(QStringLiteral("Create New Profile"),
                         QStringLiteral("Enter a name for the new profile:"), QString());
    if (!answer) {
        return;
    }
    const QString& typed = *answer;
    if (typed.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"),
                 QStringLiteral("Profile name cannot be empty."));
        return;
    }
    const QString name = clean_profile_name(typed);
    if (name.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"), ALLOWED_CHARACTERS_TEXT);
        return;
    }
    if (const QString refusal = profile_name_refusal(name); !refusal.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"), refusal);
        return;
    }
    if (is_taken(name)) {
        show_box(QMessageBox::Warning, QStringLiteral("Profile Exists"),
                 QStringLiteral("A profile named '%1' already exists.").arg(name));
        return;
    }
    std::error_code error;
    if (!std::filesystem::create_directories(platform::fs_path(QDir(profiles_dir_).filePath(name)),
                                             error)) {
        // A name the file system reserves (CON, NUL, ... on Windows) ends here.
        show_box(QMessageBox::Critical, QStringLiteral("Error"),
                 QStringLiteral("Failed to create profile: %1")
                     .arg(error ? platform::error_text(error)
                                : QStringLiteral("the folder was not created")));
        return;
    }
    load_profiles();
    select_profile(name);
}

void ProfileManager::move_saved_password(const QString& old_name, const QString& new_name) {
    platform::CredentialStore& store = platform::credential_store();
    const QString entry = QString::fromLatin1(PASSWORD_ENTRY);
    const platform::CredentialRead saved = store.read(profile_service_name(old_name), entry);
    QString failure = saved.error;
    if (failure.isEmpty() && saved.value) {
        failure = store.write(profile_service_name(new_name), entry, *saved.value);
        // Only once the copy is stored: a failed move keeps the password under the old name.
        if (failure.isEmpty()) {
            failure = store.remove(profile_service_name(old_name), entry);
        }
    }
    if (!failure.isEmpty()) {
        utils::console_line(
            QStringLiteral("Could not move the saved password of profile '%1' to '%2': %3")
                .arg(old_name, new_name, failure));
    }
}

void ProfileManager::rename_selected_profile() {
    const std::optional<QString> old_name = selected_name();
    if (!old_name) {
        show_box(QMessageBox::Warning, QStringLiteral("No Profile Selected"),
                 QStringLiteral("Please select a profile to rename."));
        return;
    }
    const std::optional<QString> answer =
        ask_profile_name(QStringLiteral("Rename Profile"),
                         QStringLiteral("Enter a new name for '%1':").arg(*old_name), *old_name);
    if (!answer || answer->isEmpty()) {
        return;
    }
    const QString& typed = *answer;
    const QString new_name = clean_profile_name(typed);
    if (new_name.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"), ALLOWED_CHARACTERS_TEXT);
        return;
    }
    if (const QString refusal = profile_name_refusal(new_name); !refusal.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"), refusal);
        return;
    }
    // A change of case alone is not a rename.
    if (new_name.compare(*old_name, Qt::CaseInsensitive) == 0) {
        return;
    }
    if (is_taken(new_name)) {
        show_box(QMessageBox::Warning, QStringLiteral("Profile Exists"),
                 QStringLiteral("A profile named '%1' already exists.").arg(new_name));
        return;
    }
    const QDir profiles(profiles_dir_);
    std::error_code error;
    std::filesystem::rename(platform::fs_path(profiles.filePath(*old_name)),
                            platform::fs_path(profiles.filePath(new_name)), error);
    if (error) {
        show_box(QMessageBox::Critical, QStringLiteral("Error"),
                 QStringLiteral("Failed to rename profile: %1").arg(platform::error_text(error)));
        return;
    }
    move_saved_password(*old_name, new_name);
    load_profiles();
    select_profile(new_name);
}

void ProfileManager::delete_selected_profile() {
    const std::optional<QString> name = selected_name();
    if (!name) {
        show_box(QMessageBox::Warning, QStringLiteral("No Profile Selected"),
                 QStringLiteral("Please select a profile to delete."));
        return;
    }
    prompt::Prompt question;
    question.icon = QMessageBox::Question;
    question.title = QStringLiteral("Delete Profile");
    question.text = QStringLiteral(
                        "Are you sure you want to permanently delete the profile '%1'?\n\n"
                        "All settings and data for this profile will be lost.")
                        .arg(*name);
    question.default_button = QMessageBox::No;
    if (!prompt_(this, question)) {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(platform::fs_path(QDir(profiles_dir_).filePath(*name)), error);
    if (error) {
        show_box(
            QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("Failed to delete profile folder: %1").arg(platform::error_text(error)));
        return;
    }
    const QString failure = platform::credential_store().remove(
        profile_service_name(*name), QString::fromLatin1(PASSWORD_ENTRY));
    if (!failure.isEmpty()) {
        utils::console_line(
            QStringLiteral("Could not remove the saved password of profile '%1': %2")
                .arg(*name, failure));
    }
    load_profiles();
}

void ProfileManager::launch_selected_profile() {
    const std::optional<QString> name = selected_name();
    if (!name) {
        show_box(QMessageBox::Warning, QStringLiteral("No Profile Selected"),
                 QStringLiteral("Please select a profile to launch or create a new one."));
        return;
    }
    // A folder made by hand may bear a name the rules refuse (a line break would split every
    // log line that names it, a long one cannot name its lock file).
    if (const QString refusal = profile_name_refusal(*name); !refusal.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Invalid Name"), refusal);
        return;
    }
    if (utils::is_profile_running(*name)) {
        show_box(QMessageBox::Warning, QStringLiteral("Profile is Running"),
                 QStringLiteral("The profile '%1' is already running and cannot be launched again.")
                     .arg(*name));
        return;
    }
    selected_profile = *name;
    accept();
}

}  // namespace profile_manager
