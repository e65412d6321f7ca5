#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "common/prompt_recorder.h"
#include "platform/paths.h"
#include "platform/testing/credential_store_override.h"
#include "profile_manager/profile_manager.h"
#include "utils/instance_lock.h"
#include "utils/testing/console_capture.h"

using profile_manager::ProfileManager;

namespace {

// The kind of box, as the tutor sees it: a text question, or a message box by its icon.
QString kind(const prompt::Prompt& box) {
    if (box.text_field) {
        return "input";
    }
    switch (box.icon) {
        case QMessageBox::Warning:
            return "warning";
        case QMessageBox::Critical:
            return "critical";
        case QMessageBox::Question:
            return "question";
        default:
            return "other";
    }
}

QStringList row_texts(const ProfileManager& dialog) {
    QStringList rows;
    for (int row = 0; row < dialog.profile_list_widget->count(); ++row) {
        rows << dialog.profile_list_widget->item(row)->text();
    }
    return rows;
}

// Reads the selection and not the current row, because the two can differ: clearSelection() leaves
// the current row in place. Gives an empty string when nothing is selected.
QString selected_row(const ProfileManager& dialog) {
    const auto selected = dialog.profile_list_widget->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Launch, Delete, Rename, Create.
QList<bool> button_states(const ProfileManager& dialog) {
    return {dialog.launch_button->isEnabled(), dialog.delete_button->isEnabled(),
            dialog.rename_button->isEnabled(), dialog.create_button->isEnabled()};
}
const QList<bool> ALL_ENABLED{true, true, true, true};
// Expected whenever no profile can be acted on: the list is empty, the selection is cleared, or
// the selected profile is running.
const QList<bool> ONLY_CREATE{false, false, false, true};

// The parent folder must exist already, and an existing file is overwritten. A failed QVERIFY here
// marks the test as failed but returns only from this helper, so the calling test goes on.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The entry name shared by all profiles. What tells their passwords apart is the service name, a
// fixed prefix followed by the profile name, which is why a rename has to move the password.
const QString PW_ENTRY = QStringLiteral("site_password");

// Makes a file impossible to remove for the life of the scope: the immutable flag for root (whom
// permissions do not stop), a read-only folder for anyone else. ok() is false where the file
// system offers neither.
class Undeletable {
  public:
    // Both paths are encoded once, since the system calls here and in the destructor need byte
    // strings. The file must exist, and folder_ is the directory directly above it.
    explicit Undeletable(const QString& file)
        : file_(QFile::encodeName(file)), folder_(QFile::encodeName(QFileInfo(file).path())) {
        if (::geteuid() == 0) {
            ok_ = set_immutable(true);
        } else {
            // Removing a file needs write permission on its folder, not on the file. Mode 0500
            // takes that away from the owner but still lets the folder be listed and entered.
            ok_ = ::chmod(folder_.constData(), 0500) == 0;
        }
    }
    // Lifts the block again, otherwise init() could not clear the data directory for the next
    // test. Does nothing if the block was never put in place.
    ~Undeletable() {
        if (!ok_) {
            return;
        }
        if (::geteuid() == 0) {
            set_immutable(false);
        } else {
            ::chmod(folder_.constData(), 0700);
        }
    }
    bool ok() const { return ok_; }

  private:
    // The set call replaces all flags of the file, so the present ones are read first and a single
    // bit is changed. With FS_IMMUTABLE_FL being 0x10, flags of 0x80000 become 0x80010 when turned
    // on and 0x80000 again when turned off.
    bool set_immutable(bool on) {
        // Read-only access is enough for these calls, and it is needed for turning the flag off:
        // an immutable file cannot be opened for writing.
        const int fd = ::open(file_.constData(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        // Fails on file systems without such flags. Then nothing is written and false is returned,
        // which reaches the test as ok() and lets it skip.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray file_;
    QByteArray folder_;
    bool ok_ = false;
};

}  // namespace

// Lets the enum travel through the test data table: delete_profile_data() has a column of this
// type and delete_profile() fetches it.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class ProfileManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir data_home_;
    QString data_dir_;
    QString profiles_;
    platform::MemoryCredentialStore store_;
    std::optional<platform::testing::CredentialStoreOverride> use_store_;
    PromptRecorder boxes_;

    // Creates missing parents too, so an entry may be a nested path: "Work/keep" gives a profile
    // Work with a subfolder keep. A folder that already exists is not an error.
    void make_profiles(const QStringList& names) {
        for (const QString& name : names) {
            QVERIFY(QDir().mkpath(profiles_ + '/' + name));
        }
    }
    // Sorted by name, and without folders whose name starts with a dot, because QDir::Hidden is
    // not asked for. The row order test, which uses such a folder, therefore looks at the dialog's
    // rows instead.
    QStringList profile_dirs() const {
        return QDir(profiles_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

  private Q_SLOTS:
    // Runs once, before the first test. The variable has to be set before user_data_directory() is
    // called, or the path would point at the real data of the user running the tests.
    void initTestCase() {
        QVERIFY(data_home_.isValid());
        // The instance lock finds the data directory through XDG_DATA_HOME; the dialog is given
        // the same directory.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_home_.path()));
        data_dir_ = QString::fromStdString(platform::user_data_directory());
        profiles_ = data_dir_ + "/profiles";
        use_store_.emplace(store_);
    }

    void init() {
        QDir(data_dir_).removeRecursively();
        store_ = platform::MemoryCredentialStore();
        boxes_.clear();
    }

    void layout_and_texts() {
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        QCOMPARE(dialog.windowTitle(), QString("Select a Profile"));
        QCOMPARE(dialog.minimumSize(), QSize(400, 300));
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(15, 15, 15, 15));
        QCOMPARE(dialog.layout()->spacing(), 15);
        auto* group = dialog.profile_list_widget->parentWidget();
        QCOMPARE(qobject_cast<QGroupBox*>(group)->title(), QString("Available Profiles"));
        QCOMPARE(dialog.profile_list_widget->selectionMode(), QAbstractItemView::SingleSelection);
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.first()->wordWrap());
        QCOMPARE(labels.first()->styleSheet(), QString("font-size: 13px;"));

        const QList<QPair<QPushButton*, QStringList>> buttons{
            {dialog.create_button, {"Create New...", "Create a new, separate bot profile."}},
            {dialog.rename_button, {"Rename...", "Rename the selected profile."}},
            {dialog.delete_button, {"Delete", "Permanently delete the selected profile."}},
            {dialog.launch_button,
             {"Launch Profile", "Launch the bot using the selected profile."}}};
        for (const auto& [button, texts] : buttons) {
            QCOMPARE(button->text(), texts.at(0));
            QCOMPARE(button->toolTip(), texts.at(1));
        }
        QVERIFY(dialog.launch_button->isDefault());
        QCOMPARE(dialog.launch_button->styleSheet(), QString("font-weight: bold;"));
    }

    void profiles_folder_created_with_parents() {
        QVERIFY(!QDir(data_dir_).exists());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        QVERIFY(QDir(profiles_).exists());
        QCOMPARE(dialog.profile_list_widget->count(), 0);
        QCOMPARE(button_states(dialog), ONLY_CREATE);
    }

    // Code-point order, with numbers by their value: tutor2 before tutor10.
    void rows_are_folders_in_natural_order() {
        make_profiles(
            {"b", "B", "a", "_x", "Z-1", ".hidden", "é", "tutor10", "tutor2", "tutor1", "tutor02"});
        write_file(profiles_ + "/plain_file", "not a profile");
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        QCOMPARE(row_texts(dialog),
                 QStringList({".hidden (Stopped)", "B (Stopped)", "Z-1 (Stopped)", "_x (Stopped)",
                              "a (Stopped)", "b (Stopped)", "tutor1 (Stopped)", "tutor02 (Stopped)",
                              "tutor2 (Stopped)", "tutor10 (Stopped)", "é (Stopped)"}));
        QCOMPARE(selected_row(dialog), QString(".hidden (Stopped)"));
        QCOMPARE(button_states(dialog), ALL_ENABLED);
        QCOMPARE(dialog.profile_list_widget->item(1)->data(Qt::UserRole).toString(), QString("B"));
    }

    void profiles_folder_gone_disables_selection_buttons() {
        make_profiles({"Work"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        QCOMPARE(button_states(dialog), ALL_ENABLED);
        QVERIFY(QDir(profiles_).removeRecursively());
        dialog.load_profiles();
        QCOMPARE(dialog.profile_list_widget->count(), 0);
        QCOMPARE(button_states(dialog), ONLY_CREATE);
    }

    void running_profile_listed_and_locked() {
        make_profiles({"Busy", "Idle"});
        // Served by another process: the lock holder helper, which prints "held" once it is.
        QProcess holder;
        holder.start(QStringLiteral(LOCK_HOLDER), {"hold", "Busy"});
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        while (!said.contains("held\n") && holder.waitForReadyRead(10000)) {
            said += holder.readAllStandardOutput();
        }
        QVERIFY2(said.contains("held\n"), said.constData());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        QCOMPARE(row_texts(dialog), QStringList({"Busy (Running)", "Idle (Stopped)"}));
        QListWidgetItem* busy = dialog.profile_list_widget->item(0);
        QVERIFY(busy->font().italic());
        QCOMPARE(busy->foreground().color(), QColor(Qt::gray));
        QVERIFY(!dialog.profile_list_widget->item(1)->font().italic());
        QCOMPARE(button_states(dialog), ONLY_CREATE);

        dialog.profile_list_widget->setCurrentRow(1);
        QCOMPARE(button_states(dialog), ALL_ENABLED);

        // Launch probes again itself, and refuses; the dialog stays open.
        dialog.profile_list_widget->setCurrentRow(0);
        dialog.launch_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(1));
        QCOMPARE(kind(boxes_.prompts[0]), QString("warning"));
        QCOMPARE(boxes_.prompts[0].title, QString("Profile is Running"));
        QCOMPARE(boxes_.prompts[0].text,
                 QString("The profile 'Busy' is already running and cannot be launched again."));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.get_selected_profile().has_value());
        holder.kill();
        holder.waitForFinished();
    }

    void create_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box_title");  // empty: no box
        QTest::addColumn<QString>("box_text");
        QTest::addColumn<QStringList>("dirs_after");
        QTest::addColumn<QString>("selected_after");

        QTest::newRow("words, space, hash, digit")
            << QStringList{"Default"} << true << "My Account #2"
            << ""
            << "" << QStringList{"Default", "MyAccount2"} << "MyAccount2 (Stopped)";
        QTest::newRow("letters and numbers of any script kept")
            << QStringList{} << true << "Ünï-名前_٣"
            << ""
            << "" << QStringList{"Ünï-名前_٣"} << "Ünï-名前_٣ (Stopped)";
        QTest::newRow("dots and slashes dropped") << QStringList{} << true << "../a.b/c"
                                                  << ""
                                                  << "" << QStringList{"abc"} << "abc (Stopped)";
        QTest::newRow("only punctuation and spaces")
            << QStringList{"Default"} << true << " #!. /? "
            << "Invalid Name"
            << "Profile name can only contain letters, numbers, hyphens, and underscores."
            << QStringList{"Default"} << "Default (Stopped)";
        QTest::newRow("empty") << QStringList{"Default"} << true << ""
                               << "Invalid Name"
                               << "Profile name cannot be empty." << QStringList{"Default"}
                               << "Default (Stopped)";
        QTest::newRow("taken after cleaning")
            << QStringList{"Default", "Work"} << true << "Def ault"
            << "Profile Exists"
            << "A profile named 'Default' already exists." << QStringList{"Default", "Work"}
            << "Default (Stopped)";
        // Its lock file "{name}.pid" must still be a file name (255 bytes at most).
        QTest::newRow("long enough to name its lock file")
            << QStringList{} << true << QString(251, 'n') << ""
            << "" << QStringList{QString(251, 'n')} << QString(251, 'n') + " (Stopped)";
        QTest::newRow("too long to name its lock file")
            << QStringList{"Default"} << true << QString(252, 'n') << "Invalid Name"
            << "Profile name is too long. Please choose a shorter name." << QStringList{"Default"}
            << "Default (Stopped)";
        QTest::newRow("too long in bytes")
            << QStringList{"Default"} << true << QString(126, u'é') << "Invalid Name"
            << "Profile name is too long. Please choose a shorter "
               "name."
            << QStringList{"Default"} << "Default (Stopped)";
        QTest::newRow("cancelled") << QStringList{"Default"} << false << "Other"
                                   << ""
                                   << "" << QStringList{"Default"} << "Default (Stopped)";
    }
    void create() {
        QFETCH(QStringList, existing);
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        QFETCH(QString, box_title);
        QFETCH(QString, box_text);
        QFETCH(QStringList, dirs_after);
        QFETCH(QString, selected_after);
        make_profiles(existing);
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());

        if (confirm) {
            boxes_.typed = {typed};
        } else {
            boxes_.typed = {std::nullopt};
        }
        if (!box_title.isEmpty()) {
        }
        QTest::mouseClick(dialog.create_button, Qt::LeftButton);
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(box_title.isEmpty() ? 1 : 2));
        QCOMPARE(boxes_.prompts[0].title, QString("Create New Profile"));
        QCOMPARE(boxes_.prompts[0].text, QString("Enter a name for the new profile:"));
        QCOMPARE(boxes_.prompts[0].text_field, std::optional<QString>(QString()));
        if (!box_title.isEmpty()) {
            QCOMPARE(kind(boxes_.prompts[1]), QString("warning"));
            QCOMPARE(boxes_.prompts[1].title, box_title);
            QCOMPARE(boxes_.prompts[1].text, box_text);
        }
        QCOMPARE(profile_dirs(), dirs_after);
        QCOMPARE(selected_row(dialog), selected_after);
    }

    // A name that cleaning changes is shown changed in the box before it is saved.
    void changed_name_is_shown_before_saving() {
        make_profiles({"Default"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        boxes_.typed = {QStringLiteral("bad name!"), QStringLiteral("Work-2")};
        dialog.create_new_profile();
        QVERIFY(QDir(profiles_ + "/badname").exists());
        dialog.create_new_profile();
        QVERIFY(boxes_.all_answered());
        QVERIFY(QDir(profiles_ + "/Work-2").exists());
        QCOMPARE(boxes_.prompts.size(), std::size_t(2));
        const prompt::Prompt& box = boxes_.prompts[0];
        QVERIFY(box.text_note);
        QCOMPARE(box.text_note(QStringLiteral("bad name!")),
                 QStringLiteral("It will be saved as: badname"));
        QCOMPARE(box.text_note(QStringLiteral("?! .")),
                 QStringLiteral("Only letters, numbers, hyphens and underscores can be kept: "
                                "none are left."));
        // A name kept as typed says nothing more, nor does an empty line.
        QCOMPARE(box.text_note(QStringLiteral("Work-2")), QString());
        QCOMPARE(box.text_note(QString()), QString());
    }

    void create_refused_by_the_file_system() {
        // A dangling link is no profile, but the folder cannot be made where it is.
        QVERIFY(QDir().mkpath(profiles_));
        QVERIFY(QFile::link(data_dir_ + "/nowhere", profiles_ + "/Ghost"));
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        boxes_.typed = {QStringLiteral("Ghost")};
        dialog.create_new_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(2));
        QCOMPARE(kind(boxes_.prompts[1]), QString("critical"));
        QCOMPARE(boxes_.prompts[1].title, QString("Error"));
        QVERIFY2(boxes_.prompts[1].text.startsWith("Failed to create profile: "),
                 qPrintable(boxes_.prompts[1].text));
        QVERIFY(profile_dirs().isEmpty());
        QVERIFY(!QFileInfo::exists(data_dir_ + "/nowhere"));
    }

    // A folder made by hand whose name the rules refuse is listed, but not launched.
    void launch_refuses_a_name_the_rules_refuse() {
        make_profiles({"Line\nBreak"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.profile_list_widget->setCurrentRow(0);
        dialog.launch_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(1));
        QCOMPARE(kind(boxes_.prompts[0]), QString("warning"));
        QCOMPARE(boxes_.prompts[0].title, QString("Invalid Name"));
        QCOMPARE(boxes_.prompts[0].text,
                 QString("Profile name can only contain letters, numbers, hyphens, and "
                         "underscores."));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.get_selected_profile().has_value());
    }

    void rename_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box_title");  // empty: no box
        QTest::addColumn<QString>("box_text");
        QTest::addColumn<QStringList>("dirs_after");

        QTest::newRow("Work to Home") << true << "Home"
                                      << ""
                                      << "" << QStringList{"Home", "Other"};
        QTest::newRow("cleaned first") << true << "Ho me!"
                                       << ""
                                       << "" << QStringList{"Home", "Other"};
        QTest::newRow("case only") << true << "work"
                                   << ""
                                   << "" << QStringList{"Other", "Work"};
        QTest::newRow("case only after cleaning") << true << "work!"
                                                  << ""
                                                  << "" << QStringList{"Other", "Work"};
        QTest::newRow("empty") << true << ""
                               << ""
                               << "" << QStringList{"Other", "Work"};
        QTest::newRow("cancelled") << false << "Home"
                                   << ""
                                   << "" << QStringList{"Other", "Work"};
        QTest::newRow("nothing left")
            << true << "?!"
            << "Invalid Name"
            << "Profile name can only contain letters, numbers, hyphens, and underscores."
            << QStringList{"Other", "Work"};
        QTest::newRow("too long to name its lock file")
            << true << QString(300, 'n') << "Invalid Name"
            << "Profile name is too long. Please choose a shorter name."
            << QStringList{"Other", "Work"};
        QTest::newRow("taken") << true << "Other"
                               << "Profile Exists"
                               << "A profile named 'Other' already exists."
                               << QStringList{"Other", "Work"};
    }
    void rename() {
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        QFETCH(QString, box_title);
        QFETCH(QString, box_text);
        QFETCH(QStringList, dirs_after);
        make_profiles({"Work", "Other"});
        write_file(profiles_ + "/Work/settings.json", "{\"username\": \"tutor\"}");
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.profile_list_widget->setCurrentRow(1);
        QCOMPARE(selected_row(dialog), QString("Work (Stopped)"));

        if (confirm) {
            boxes_.typed = {typed};
        } else {
            boxes_.typed = {std::nullopt};
        }
        if (!box_title.isEmpty()) {
        }
        QTest::mouseClick(dialog.rename_button, Qt::LeftButton);
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(box_title.isEmpty() ? 1 : 2));
        QCOMPARE(boxes_.prompts[0].title, QString("Rename Profile"));
        QCOMPARE(boxes_.prompts[0].text, QString("Enter a new name for 'Work':"));
        QCOMPARE(boxes_.prompts[0].text_field, std::optional<QString>("Work"));
        if (!box_title.isEmpty()) {
            QCOMPARE(kind(boxes_.prompts[1]), QString("warning"));
            QCOMPARE(boxes_.prompts[1].title, box_title);
            QCOMPARE(boxes_.prompts[1].text, box_text);
        }
        QCOMPARE(profile_dirs(), dirs_after);
        const bool renamed = dirs_after.contains("Home");
        const QString owner = renamed ? "Home" : "Work";
        QFile settings(profiles_ + '/' + owner + "/settings.json");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), QByteArray("{\"username\": \"tutor\"}"));
        QCOMPARE(store_.stored("QuilloryBot_" + owner, PW_ENTRY),
                 std::optional<QString>("pw-of-work"));
        QCOMPARE(store_.stored(renamed ? "QuilloryBot_Work" : "QuilloryBot_Home", PW_ENTRY),
                 std::nullopt);
        QCOMPARE(selected_row(dialog), owner + " (Stopped)");
    }

    void rename_without_saved_password_stores_none() {
        make_profiles({"Work"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        boxes_.typed = {"Home"};
        dialog.rename_selected_profile();
        QCOMPARE(profile_dirs(), QStringList{"Home"});
        QVERIFY(store_.empty());
    }

    // The directory is renamed all the same; the password stays where it can still be found.
    void password_move_failure_data() {
        QTest::addColumn<bool>("read_fails");
        QTest::newRow("read fails") << true;
        QTest::newRow("write fails") << false;
    }
    void password_move_failure() {
        QFETCH(bool, read_fails);
        make_profiles({"Work"});
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        if (read_fails) {
            store_.set_read_error("keyring locked");
        } else {
            store_.set_write_error("keyring read-only");
        }
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        utils::testing::ConsoleCapture console;
        boxes_.typed = {"Home"};
        dialog.rename_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(1));
        QCOMPARE(profile_dirs(), QStringList{"Home"});
        QCOMPARE(selected_row(dialog), QString("Home (Stopped)"));
        QCOMPARE(store_.stored("QuilloryBot_Work", PW_ENTRY), std::optional<QString>("pw-of-work"));
        QCOMPARE(store_.stored("QuilloryBot_Home", PW_ENTRY), std::nullopt);
        QCOMPARE(console.lines(),
                 QStringList(QString("Could not move the saved password of profile 'Work' to "
                                     "'Home': %1")
                                 .arg(read_fails ? "keyring locked" : "keyring read-only")));
        QVERIFY(!console.lines().first().contains("pw-of-work"));
    }

    void rename_refused_by_the_file_system() {
        make_profiles({"Work"});
        // A dangling link is no profile, but a folder cannot be renamed over it.
        QVERIFY(QFile::link(data_dir_ + "/nowhere", profiles_ + "/Ghost"));
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        boxes_.typed = {QStringLiteral("Ghost")};
        dialog.rename_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(2));
        QCOMPARE(kind(boxes_.prompts[1]), QString("critical"));
        QCOMPARE(boxes_.prompts[1].title, QString("Error"));
        QVERIFY2(boxes_.prompts[1].text.startsWith("Failed to rename profile: "),
                 qPrintable(boxes_.prompts[1].text));
        QCOMPARE(profile_dirs(), QStringList{"Work"});
        QCOMPARE(store_.stored("QuilloryBot_Work", PW_ENTRY), std::optional<QString>("pw-of-work"));
        QCOMPARE(row_texts(dialog), QStringList{"Work (Stopped)"});
    }

    void delete_profile_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("no") << QMessageBox::No;
        QTest::newRow("yes") << QMessageBox::Yes;
    }
    void delete_profile() {
        QFETCH(QMessageBox::StandardButton, answer);
        make_profiles({"Alpha", "Work/playwright_profile/Default"});
        write_file(profiles_ + "/Work/settings.json", "{}");
        write_file(profiles_ + "/Work/processed_questions.json", "{}");
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        QCOMPARE(store_.write("QuilloryBot_Alpha", PW_ENTRY, "pw-of-alpha"), QString());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.profile_list_widget->setCurrentRow(1);
        // Written after the probes of loading and selecting, which would clear it as stale.
        const QString lock_file = utils::detail::_get_pid_file_path(QString("Work"));
        write_file(lock_file, QByteArray::number(qlonglong(::getpid())));
        boxes_.answers = {answer == QMessageBox::Yes};
        QTest::mouseClick(dialog.delete_button, Qt::LeftButton);
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(1));
        QCOMPARE(kind(boxes_.prompts[0]), QString("question"));
        QCOMPARE(boxes_.prompts[0].title, QString("Delete Profile"));
        QCOMPARE(boxes_.prompts[0].text,
                 QString("Are you sure you want to permanently delete the profile 'Work'?\n\n"
                         "All settings and data for this profile will be lost."));
        QVERIFY(boxes_.prompts[0].asks());
        QCOMPARE(boxes_.prompts[0].default_button, QMessageBox::No);

        if (answer == QMessageBox::No) {
            QCOMPARE(profile_dirs(), QStringList({"Alpha", "Work"}));
            QCOMPARE(store_.stored("QuilloryBot_Work", PW_ENTRY),
                     std::optional<QString>("pw-of-work"));
            QCOMPARE(selected_row(dialog), QString("Work (Stopped)"));
        } else {
            QCOMPARE(profile_dirs(), QStringList({"Alpha"}));
            QCOMPARE(store_.stored("QuilloryBot_Work", PW_ENTRY), std::nullopt);
            QCOMPARE(row_texts(dialog), QStringList{"Alpha (Stopped)"});
            QCOMPARE(selected_row(dialog), QString("Alpha (Stopped)"));
        }
        QCOMPARE(store_.stored("QuilloryBot_Alpha", PW_ENTRY),
                 std::optional<QString>("pw-of-alpha"));
        // The lock file is not the dialog's business.
        QVERIFY(QFile::exists(lock_file));
    }

    void delete_failure_keeps_the_list() {
        make_profiles({"Alpha", "Work/keep"});
        write_file(profiles_ + "/Work/keep/locked.json", "{}");
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.profile_list_widget->setCurrentRow(1);
        make_profiles({"Zeta"});  // would show up if the list were reloaded
        const Undeletable locked(profiles_ + "/Work/keep/locked.json");
        if (!locked.ok()) {
            QSKIP("this file system cannot make a file undeletable");
        }
        boxes_.answers = {true};
        dialog.delete_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(2));
        QCOMPARE(kind(boxes_.prompts[1]), QString("critical"));
        QCOMPARE(boxes_.prompts[1].title, QString("Error"));
        QVERIFY2(boxes_.prompts[1].text.startsWith("Failed to delete profile folder: "),
                 qPrintable(boxes_.prompts[1].text));
        QVERIFY(QFile::exists(profiles_ + "/Work/keep/locked.json"));
        QCOMPARE(row_texts(dialog), QStringList({"Alpha (Stopped)", "Work (Stopped)"}));
        // The profile is still there, so is the password that goes with it.
        QCOMPARE(store_.stored("QuilloryBot_Work", PW_ENTRY), std::optional<QString>("pw-of-work"));
    }

    void delete_last_profile_leaves_only_create() {
        make_profiles({"Only"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        boxes_.answers = {true};
        dialog.delete_selected_profile();
        QVERIFY(boxes_.all_answered());
        QCOMPARE(dialog.profile_list_widget->count(), 0);
        QCOMPARE(button_states(dialog), ONLY_CREATE);
    }

    void delete_with_password_removal_failing_still_deletes() {
        make_profiles({"Work"});
        QCOMPARE(store_.write("QuilloryBot_Work", PW_ENTRY, "pw-of-work"), QString());
        store_.set_write_error("keyring read-only");
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        utils::testing::ConsoleCapture console;
        boxes_.answers = {true};
        dialog.delete_selected_profile();
        QVERIFY(profile_dirs().isEmpty());
        QCOMPARE(console.lines(),
                 QStringList("Could not remove the saved password of profile 'Work': keyring "
                             "read-only"));
    }

    void nothing_selected_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("rename") << "rename"
                                << "Please select a profile to rename.";
        QTest::newRow("delete") << "delete"
                                << "Please select a profile to delete.";
        QTest::newRow("launch") << "launch"
                                << "Please select a profile to launch or create a new one.";
    }
    void nothing_selected() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        make_profiles({"Work"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.profile_list_widget->clearSelection();
        QCOMPARE(button_states(dialog), ONLY_CREATE);
        if (action == "rename") {
            dialog.rename_selected_profile();
        } else if (action == "delete") {
            dialog.delete_selected_profile();
        } else {
            dialog.launch_selected_profile();
        }
        QVERIFY(boxes_.all_answered());
        QCOMPARE(boxes_.prompts.size(), std::size_t(1));
        QCOMPARE(kind(boxes_.prompts[0]), QString("warning"));
        QCOMPARE(boxes_.prompts[0].title, QString("No Profile Selected"));
        QCOMPARE(boxes_.prompts[0].text, text);
        QCOMPARE(profile_dirs(), QStringList{"Work"});
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void launch_triggers_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("button") << "button";
        QTest::newRow("double click") << "double click";
        QTest::newRow("Return on the list") << "return";
        QTest::newRow("Enter on the list") << "enter";
        QTest::newRow("Return elsewhere") << "dialog return";
        // A focused button of the dialog must not take Return for itself.
        QTest::newRow("Return on Create") << "return on create";
        QTest::newRow("Return on Rename") << "return on rename";
        QTest::newRow("Return on Delete") << "return on delete";
    }
    void launch_triggers() {
        QFETCH(QString, trigger);
        make_profiles({"Alpha", "Work"});
        ProfileManager dialog(data_dir_, nullptr, boxes_.function());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.profile_list_widget->setCurrentRow(1);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy launch_clicked(dialog.launch_button, &QPushButton::clicked);

        QListWidget* list = dialog.profile_list_widget;
        if (trigger == "button") {
            QTest::mouseClick(dialog.launch_button, Qt::LeftButton);
        } else if (trigger == "double click") {
            const QPoint centre = list->visualItemRect(list->item(1)).center();
            // A real double click starts with a press on the row.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        } else if (trigger == "return" || trigger == "enter") {
            list->setFocus();
            QTest::keyClick(list, trigger == "return" ? Qt::Key_Return : Qt::Key_Enter);
            // Taken by the list: the default button did not fire as well.
            QVERIFY(launch_clicked.isEmpty());
        } else if (trigger.startsWith("return on ")) {
            QPushButton* focused = trigger.endsWith("create")   ? dialog.create_button
                                   : trigger.endsWith("rename") ? dialog.rename_button
                                                                : dialog.delete_button;
            focused->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(focused->hasFocus());
            QTest::keyClick(focused, Qt::Key_Return);
            QCOMPARE(launch_clicked.size(), 1);
        } else {
            QTest::keyClick(&dialog, Qt::Key_Return);
            QCOMPARE(launch_clicked.size(), 1);
        }
        QVERIFY(boxes_.prompts.empty());
        QCOMPARE(profile_dirs(), (QStringList{"Alpha", "Work"}));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.get_selected_profile(), std::optional<QString>("Work"));
    }
};

// Widgets need a QApplication before any of them is built. The arguments are passed on so that a
// single test can be picked on the command line, and the exit code is non-zero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ProfileManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_profile_manager.moc"
