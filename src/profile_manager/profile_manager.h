#pragma once

// The profile dialog: choose the profile a new process serves, and create, rename and delete
// profiles. A profile is a directory under "profiles" in the per-user data directory; its name
// is the directory's name, the identifier of its instance lock and the argument of --profile.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

#include "prompt/prompt.h"

class QListWidget;
class QPushButton;

namespace profile_manager {

// The folder names under `profiles_dir` (the profiles), in natural order (natural_less); none
// when the folder is missing.
QStringList list_profile_names(const QString& profiles_dir);

// Natural order: runs of digits compare by their value ("tutor2" before "tutor10"), everything
// else by code point (not by locale or UTF-16 unit).
bool natural_less(const QString& a, const QString& b);

// The credential-store service of a profile, whose entry "site_password" holds its password.
QString profile_service_name(const QString& profile_name);
inline constexpr const char* PASSWORD_ENTRY = "site_password";

// Drops every character that is neither a letter nor a number (of any script) nor "_" nor "-".
QString clean_profile_name(const QString& typed);

inline const QString ALLOWED_CHARACTERS_TEXT =
    QStringLiteral("Profile name can only contain letters, numbers, hyphens, and underscores.");
inline const QString PROFILE_NAME_TOO_LONG_TEXT =
    QStringLiteral("Profile name is too long. Please choose a shorter name.");

// Why a profile name cannot be used, in the "Invalid Name" box's words: a character the rules
// drop (a line break, a space, a dot, ...), or a name too long to name its lock file. Empty when
// it can be used.
QString profile_name_refusal(const QString& name);

// What the name box adds while `typed` is in it: what cleaning will save it as, or that nothing
// is left; empty when it is kept as typed.
QString profile_name_note(const QString& typed);

class ProfileManager : public QDialog {
    Q_OBJECT

  public:
    // Every box the dialog opens (a refusal, an error, the delete question, the name box) goes
    // through `prompt`.
    explicit ProfileManager(const QString& user_data_dir, QWidget* parent = nullptr,
                            prompt::PromptFunction prompt = prompt::show_message_box);

    // The profile chosen by Launch; absent until then.
    std::optional<QString> get_selected_profile() const { return selected_profile; }

    QString profiles_dir() const { return profiles_dir_; }

    void load_profiles();
    void update_button_states();
    void create_new_profile();
    void rename_selected_profile();
    void delete_selected_profile();
    void launch_selected_profile();

    QListWidget* profile_list_widget = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* rename_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* launch_button = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::optional<QString> selected_name() const;
    void select_profile(const QString& name);
    bool is_taken(const QString& name) const;
    void move_saved_password(const QString& old_name, const QString& new_name);
    void set_selection_buttons_enabled(bool enabled);
    // A box of the dialog's own, through the seam.
    void show_box(QMessageBox::Icon icon, const QString& title, const QString& text);
    // The name box; absent when cancelled.
    std::optional<QString> ask_profile_name(const QString& title, const QString& label,
                                            const QString& initial);

    prompt::PromptFunction prompt_;
    QString profiles_dir_;
    std::optional<QString> selected_profile;
};

}  // namespace profile_manager
