#pragma once

// The subject catalogue shipped with the program: subject names and the address fragment the
// marketplace files each subject under ("/fields/<fragment>").

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "ui/tabs/log_function.h"

namespace ui {

inline constexpr char SUBJECT_CATALOGUE_FILE[] = "quillory_subjects_with_urls_sorted.json";

struct SubjectEntry {
    QString subject;
    QString url_fragment;

    bool operator==(const SubjectEntry&) const = default;
};

struct SubjectCatalogue {
    // Sorted by name in character-code order, equal names in file order. Never empty after a
    // load: a failed load leaves one placeholder entry.
    QVector<SubjectEntry> subjects_data;
    // Filled in file order: of two equal names the later fragment wins.
    QHash<QString, QString> subject_name_to_fragment_map;

    // The names of subjects_data, in its order.
    QStringList names() const;
    // True after a failed load: the first entry is an "Error:" placeholder, which cannot be
    // added to the ignore list.
    bool is_error_placeholder() const;
};

// The catalogue file's path inside the resource folder.
QString subject_catalogue_path(const QString& resource_dir);

// Reads the catalogue at `path` and logs the outcome. Never fails: every failure gives its
// placeholder entry. `before_read` runs between the existence test and the reading (a test seam
// for a file that vanishes in between).
SubjectCatalogue load_subjects_from_json(const QString& path, const LogFunction& log,
                                         const std::function<void()>& before_read = {});

}  // namespace ui
