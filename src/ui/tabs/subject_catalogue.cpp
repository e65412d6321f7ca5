#include "ui/tabs/subject_catalogue.h"

namespace ui {
QStringList SubjectCatalogue::names() const {
    return {};
}
bool SubjectCatalogue::is_error_placeholder() const {
    return false;
}
QString subject_catalogue_path(const QString& resource_dir) {
    return resource_dir;
}
SubjectCatalogue load_subjects_from_json(const QString&, const LogFunction&,
                                         const std::function<void()>&) {
    return {};
}
}  // namespace ui
