#pragma once

// "Subjects": subjects chosen from the catalogue whose questions are never bid on. The list holds
// names; the engine gets their address fragments.

#include <QStringList>
#include <QWidget>

#include "ui/tabs/prompt.h"
#include "ui/tabs/subject_catalogue.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace ui {

template <typename Owner>
class SettingRowList;

class SubjectsTab : public QWidget {
    Q_OBJECT

  public:
    explicit SubjectsTab(SubjectCatalogue catalogue, QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<SubjectsTab>& rows);

    const SubjectCatalogue& catalogue() const { return catalogue_; }

    // Every row (a subject name), in list order.
    QStringList ignored_subjects() const;
    // Replaces the rows with stored names: each trimmed, blanks skipped, not checked against the
    // catalogue.
    void set_ignored_subjects(const QStringList& names);
    // Appends one stored name the same way (for a load that stops at a bad entry).
    void append_stored_ignored_subject(const QString& name);
    // For every row the catalogue knows, in list order, its fragment; unknown names left out.
    QStringList ignored_subject_url_fragments() const;
    // The rows the catalogue does not know, in list order (the start control warns about them).
    QStringList unknown_ignored_subjects() const;

    void on_add_ignored_subject_clicked();
    void on_remove_ignored_subject_clicked();

    QComboBox* ignored_subjects_combo = nullptr;
    QPushButton* add_ignored_subject_button = nullptr;
    QListWidget* ignored_subjects_list_widget = nullptr;
    QPushButton* remove_ignored_subject_button = nullptr;
    QCheckBox* enable_subject_filtering_check = nullptr;

    PromptFunction prompt = show_message_box;

  private:
    void setup_subjects_keywords_tab();

    SubjectCatalogue catalogue_;
};

}  // namespace ui
