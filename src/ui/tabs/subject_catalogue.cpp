/*
 * Turns a JSON list of subjects into two views of the same data: a sorted vector for display and a
 * hash from subject name to address fragment. Reading, parsing and checking run inside one try
 * block; whatever goes wrong there is thrown, turned into a LoadFailure, logged, and answered with
 * a single placeholder entry. A missing file and a list without usable elements have placeholders
 * of their own that are not marked as errors. An element lacking a name or address is skipped,
 * while one of the wrong JSON type rejects the whole list.
 */
#include "ui/tabs/subject_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/json_file.h"

namespace ui {

namespace {

constexpr char FIELDS_MARKER[] = "/fields/";

// Ends the load with the one error placeholder named by the failure table.
struct LoadFailure {
    // The message goes to the log; name and fragment become the placeholder entry. The type does
    // not derive from std::exception, so the loader needs a separate catch clause for it.
    QString message;
    QString name;
    QString fragment;
};

// Fills both views with the same pair, so a placeholder can be looked up by name just like a real
// subject.
SubjectCatalogue single_entry(const QString& name, const QString& fragment) {
    SubjectCatalogue catalogue;
    catalogue.subjects_data.append({name, fragment});
    catalogue.subject_name_to_fragment_map.insert(name, fragment);
    return catalogue;
}

// Serves the failures without a placeholder of their own: a file that exists but cannot be read, a
// document of the wrong shape, and exceptions such as the one text_field() throws.
LoadFailure unknown_failure(const QString& error) {
    return {QStringLiteral("An unexpected error occurred while loading subjects: %1").arg(error),
            QStringLiteral("Error: Unknown"), QStringLiteral("error-unknown")};
}

// An optional text key: absent, null or "" count as missing (the element is then skipped);
// any other non-text value makes the file unusable.
QString text_field(const nlohmann::ordered_json& element, const char* key) {
    const auto found = element.find(key);
    if (found == element.end() || found->is_null()) {
        return {};
    }
    // A value such as 5 or a nested list ends the whole load: the loader catches this exception
    // and returns the "error-unknown" placeholder.
    if (!found->is_string()) {
        throw std::runtime_error(std::string("'") + key + "' of a subject is not a text");
    }
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

QStringList SubjectCatalogue::names() const {
    QStringList result;
    result.reserve(subjects_data.size());
    for (const SubjectEntry& entry : subjects_data) {
        result << entry.subject;
    }
    return result;
}

bool SubjectCatalogue::is_error_placeholder() const {
    // The test reads the fragment, not the name: "error-fnf", "error-json" and "error-unknown"
    // give true, "default" and "default-empty" give false. The emptiness check guards first(),
    // which must not be called on an empty vector.
    return !subjects_data.isEmpty() &&
           subjects_data.first().url_fragment.contains(QLatin1String("error"));
}

QString subject_catalogue_path(const QString& resource_dir) {
    return QDir(resource_dir).filePath(QString::fromLatin1(SUBJECT_CATALOGUE_FILE));
}

SubjectCatalogue load_subjects_from_json(const QString& path, const LogFunction& log,
                                         const std::function<void()>& before_read) {
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("Error: Subject file '%1' not found. Subject filtering will be limited.")
                .arg(path));
        return single_entry(QStringLiteral("Default (No file found)"), QStringLiteral("default"));
    }
    // Calling an empty std::function throws, and empty is the default here, so it is tested first.
    if (before_read) {
        before_read();
    }

    // Declared outside the try block because both catch clauses fill it and the common ending
    // after them logs it.
    LoadFailure failure;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A second existence test tells a file that vanished after the first one from a file
            // that is there but cannot be opened, for instance for lack of permission.
            if (!QFileInfo::exists(path)) {
                failure = {QStringLiteral("Error: Subject file '%1' not found. Please ensure it's "
                                          "in the correct location.")
                               .arg(path),
                           QStringLiteral("Error: File Not Found"), QStringLiteral("error-fnf")};
            } else {
                failure = unknown_failure(file.errorString());
            }
            throw failure;
        }
        const QByteArray bytes = file.readAll();
        // readAll() does not throw and returns what it has got so far, so without this check a
        // broken read would pass for a short or empty file.
        if (file.error() != QFileDevice::NoError) {
            throw unknown_failure(file.errorString());
        }
        // Bounded in depth: a deeply nested file counts as one that does not parse.
        const std::optional<nlohmann::ordered_json> parsed = platform::parse_json_bounded(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!parsed) {
            throw LoadFailure{
                QStringLiteral("Error: Could not decode JSON from '%1'. Please check its format.")
                    .arg(path),
                QStringLiteral("Error: JSON Decode"), QStringLiteral("error-json")};
        }
        const nlohmann::ordered_json& document = *parsed;
        if (!document.is_array()) {
            throw unknown_failure(QStringLiteral("the catalogue is not a list of subjects"));
        }

        SubjectCatalogue catalogue;
        const QString marker = QString::fromLatin1(FIELDS_MARKER);
        for (const nlohmann::ordered_json& element : document) {
            if (!element.is_object()) {
                // Leaves the try block, and with it the local catalogue: subjects already
                // collected from earlier elements are dropped too.
                throw unknown_failure(
                    QStringLiteral("an element of the catalogue is not an object"));
            }
            const QString name = text_field(element, "subject");
            const QString url = text_field(element, "url");
            if (name.isEmpty() || url.isEmpty()) {
                continue;
            }
            // The last marker counts: in "/fields/a/fields/b" it is found at 9, and 9 plus the
            // marker's 8 characters makes mid(17) return "b". Everything after the marker is kept,
            // so "/fields/law/" gives "law/".
            const int at = url.lastIndexOf(marker);
            if (at < 0) {
                continue;
            }
            const QString fragment = url.mid(at + marker.size());
            if (fragment.isEmpty()) {
                continue;
            }
            catalogue.subjects_data.append({name, fragment});
            catalogue.subject_name_to_fragment_map.insert(name, fragment);
        }
        // Plain character-code order; equal names keep their file order.
        std::stable_sort(
            catalogue.subjects_data.begin(), catalogue.subjects_data.end(),
            [](const SubjectEntry& a, const SubjectEntry& b) { return a.subject < b.subject; });
        // Reached by an empty list and by one whose elements were all skipped. The placeholder is
        // put in before logging, so the logged count is then 1.
        if (catalogue.subjects_data.isEmpty()) {
            catalogue = single_entry(QStringLiteral("Default (File empty/malformed)"),
                                     QStringLiteral("default-empty"));
        }
        log(QStringLiteral("SUBJECTS_LOAD: Loaded %1 subjects from '%2'.")
                .arg(catalogue.subjects_data.size())
                .arg(path));
        return catalogue;
    } catch (const LoadFailure& caught) {
        failure = caught;
    } catch (const std::exception& error) {
        failure = unknown_failure(QString::fromUtf8(error.what()));
    }
    log(failure.message);
    return single_entry(failure.name, failure.fragment);
}

}  // namespace ui
