#include "ui/tabs/subjects_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/settings.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/list_editor.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

// The catalogue must be in its member before the body runs, because the setup method fills the
// combo box and sets the add button's state from it.
SubjectsTab::SubjectsTab(SubjectCatalogue catalogue, QWidget* parent)
    : QWidget(parent), catalogue_(std::move(catalogue)) {
    setup_subjects_keywords_tab();
}

void SubjectsTab::setup_subjects_keywords_tab() {
    auto* tab_layout = new QVBoxLayout(this);
    auto* outer_group = new QGroupBox(QStringLiteral("Subject Filtering Settings"));
    auto* outer_layout = new QVBoxLayout(outer_group);

    auto* select_group = new QGroupBox(QStringLiteral("Select Subject to Ignore Bidding On"));
    auto* select_layout = new QHBoxLayout(select_group);
    select_layout->addWidget(new QLabel(QStringLiteral("Available Subjects:")));
    ignored_subjects_combo = new QComboBox;
    ignored_subjects_combo->addItems(catalogue_.names());
    select_layout->addWidget(ignored_subjects_combo, 1);
    add_ignored_subject_button = new QPushButton(QStringLiteral("Add to Ignore List"));
    add_ignored_subject_button->setAutoDefault(false);
    // A failed catalogue load leaves only an "Error:" placeholder, which is not a subject.
    add_ignored_subject_button->setEnabled(!catalogue_.is_error_placeholder());
    select_layout->addWidget(add_ignored_subject_button);
    outer_layout->addWidget(select_group);

    auto* list_group = new QGroupBox(QStringLiteral("Ignored Subjects List"));
    auto* list_layout = new QVBoxLayout(list_group);
    ignored_subjects_list_widget = new QListWidget;
    ignored_subjects_list_widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_layout->addWidget(ignored_subjects_list_widget);
    remove_ignored_subject_button =
        new QPushButton(QStringLiteral("Remove Selected from Ignore List"));
    remove_ignored_subject_button->setAutoDefault(false);
    list_layout->addWidget(remove_ignored_subject_button);
    detail::delete_key_clicks(ignored_subjects_list_widget, remove_ignored_subject_button);
    outer_layout->addWidget(list_group);

    auto* enable_group = new QGroupBox(QStringLiteral("Enable Feature"));
    auto* enable_layout = new QVBoxLayout(enable_group);
    enable_subject_filtering_check =
        new QCheckBox(QStringLiteral("Enable ignoring selected subjects"));
    take_schema_default(enable_subject_filtering_check,
                        browser::settings::KEY_ENABLE_SUBJECT_FILTERING);
    enable_subject_filtering_check->setToolTip(
        QStringLiteral("If checked, the bot will not bid on questions belonging to any of the "
                       "subjects in the 'Ignored Subjects List'."));
    enable_layout->addWidget(enable_subject_filtering_check);
    auto* explanation = new QLabel(
        QStringLiteral("If enabled, the bot will skip questions belonging to any of the subjects "
                       "in the 'Ignored Subjects List'."));
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("font-style: italic; color: grey; margin-top: 5px;"));
    enable_layout->addWidget(explanation);
    outer_layout->addWidget(enable_group);

    tab_layout->addWidget(outer_group);
    tab_layout->addStretch();

    connect(add_ignored_subject_button, &QPushButton::clicked, this,
            &SubjectsTab::on_add_ignored_subject_clicked);
    connect(remove_ignored_subject_button, &QPushButton::clicked, this,
            &SubjectsTab::on_remove_ignored_subject_clicked);
}

QStringList SubjectsTab::ignored_subjects() const {
    return detail::list_rows(ignored_subjects_list_widget);
}

void SubjectsTab::set_ignored_subjects(const QStringList& names) {
    // Without clearing first, a second load would add its names below the old ones. Each name then
    // takes the same path as a single stored one, so both ways of loading treat it alike.
    ignored_subjects_list_widget->clear();
    for (const QString& name : names) {
        append_stored_ignored_subject(name);
    }
}

void SubjectsTab::append_stored_ignored_subject(const QString& name) {
    detail::append_trimmed_row(ignored_subjects_list_widget, name);
}

QStringList SubjectsTab::ignored_subject_url_fragments() const {
    QStringList fragments;
    for (const QString& name : ignored_subjects()) {
        // The lookup is exact, including case. With only "Law" mapped to "law", the rows "Law" and
        // "Foo" give the one fragment "law", so the result can be shorter than the list and its
        // positions need not match the rows.
        const auto found = catalogue_.subject_name_to_fragment_map.constFind(name);
        if (found != catalogue_.subject_name_to_fragment_map.constEnd()) {
            fragments << found.value();
        }
    }
    return fragments;
}

// The counterpart of ignored_subject_url_fragments(): both test the same hash, so a row either
// contributes a fragment there or is returned here.
QStringList SubjectsTab::unknown_ignored_subjects() const {
    QStringList unknown;
    for (const QString& name : ignored_subjects()) {
        if (!catalogue_.subject_name_to_fragment_map.contains(name)) {
            unknown << name;
        }
    }
    return unknown;
}

void SubjectsTab::on_add_ignored_subject_clicked() {
    const QString name = ignored_subjects_combo->currentText();
    // The button is disabled for an error placeholder, but this method is public and can be called
    // without it, so the text is tested again. currentText() is empty when the combo box has no
    // current item.
    if (name.isEmpty() || name.contains(QLatin1String("Error:"))) {
        prompt(this, {QMessageBox::Warning, QStringLiteral("Invalid Subject"),
                      QStringLiteral("Cannot add an invalid or placeholder subject.")});
        return;
    }
    // Compared exactly because the catalogue's hash is exact as well: "Law" and "law" would be two
    // different subjects there.
    if (ignored_subjects().contains(name, Qt::CaseSensitive)) {
        prompt(this, {QMessageBox::Information, QStringLiteral("Duplicate Subject"),
                      QStringLiteral("'%1' is already in the ignore list.").arg(name)});
        return;
    }
    // The name goes in just as the catalogue spells it, without trimming, so that the later hash
    // lookup finds it.
    ignored_subjects_list_widget->addItem(name);
}

void SubjectsTab::on_remove_ignored_subject_clicked() {
    // A false result is taken to mean that no row was selected.
    if (!detail::remove_selected_rows(ignored_subjects_list_widget)) {
        prompt(this, {QMessageBox::Information, QStringLiteral("No Selection"),
                      QStringLiteral("Please select subject(s) to remove from the ignore list.")});
    }
}

void SubjectsTab::bind_settings(SettingRowList<SubjectsTab>& rows) {
    rows.list(
        browser::settings::KEY_IGNORED_SUBJECTS_LIST, SaveGroup::Filters,
        [](const SubjectsTab& tab) { return tab.ignored_subjects(); },
        [](SubjectsTab& tab) { tab.set_ignored_subjects({}); },
        [](SubjectsTab& tab, const QString& name) { tab.append_stored_ignored_subject(name); });
    rows.check_box(browser::settings::KEY_ENABLE_SUBJECT_FILTERING, SaveGroup::Filters,
                   [](const SubjectsTab& tab) { return tab.enable_subject_filtering_check; });
}

}  // namespace ui
