#include "ui/tabs/subjects_tab.h"

namespace ui {
SubjectsTab::SubjectsTab(SubjectCatalogue catalogue, QWidget* parent)
    : QWidget(parent), catalogue_(std::move(catalogue)) {}
QStringList SubjectsTab::ignored_subjects() const {
    return {};
}
void SubjectsTab::set_ignored_subjects(const QStringList&) {}
void SubjectsTab::append_stored_ignored_subject(const QString&) {}
QStringList SubjectsTab::ignored_subject_url_fragments() const {
    return {};
}
QStringList SubjectsTab::unknown_ignored_subjects() const {
    return {};
}
void SubjectsTab::on_add_ignored_subject_clicked() {}
void SubjectsTab::on_remove_ignored_subject_clicked() {}
void SubjectsTab::setup_subjects_keywords_tab() {}
}  // namespace ui
