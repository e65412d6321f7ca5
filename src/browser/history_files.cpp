#include "browser/history_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "async/pacing.h"
#include "browser/log.h"
#include "browser/question_ids.h"

namespace browser {

namespace {

// What an entry without a text time stamp sorts as: older than anything the engine writes.
constexpr char EPOCH_TIMESTAMP[] = "1970-01-01T00:00:00.000000Z";

// A failure worded for the log line that reports it.
class FileError : public std::exception {
  public:
    explicit FileError(QString message)
        : message_(std::move(message)), what_(message_.toStdString()) {}
    const char* what() const noexcept override { return what_.c_str(); }
    const QString& message() const { return message_; }

  private:
    QString message_;
    std::string what_;
};

QString error_message(const std::exception& error) {
    if (const auto* file_error = dynamic_cast<const FileError*>(&error)) {
        return file_error->message();
    }
    return QString::fromUtf8(error.what());
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The whole file as JSON. Throws FileError or a JSON parse error.
nlohmann::ordered_json read_json_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(file.errorString());
    }
    return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
}

// Replaces the file's content as a whole: the text goes to a temporary file in the same folder,
// which is renamed over the target only once complete, so a crash leaves the old or the new file,
// never a part. Throws FileError.
void write_json_file(const QString& path, const nlohmann::ordered_json& value) {
    const std::string text =
        value.dump(4, ' ', /*ensure_ascii=*/true, nlohmann::ordered_json::error_handler_t::replace);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileError(file.errorString());
    }
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw FileError(error);
    }
    if (!file.commit()) {
        throw FileError(file.errorString());
    }
}

std::string timestamp_text(const nlohmann::ordered_json& entry) {
    if (entry.is_object()) {
        const auto it = entry.find("timestamp");
        if (it != entry.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return EPOCH_TIMESTAMP;
}

// The newest `max_entries` entries, newest first; equal texts keep their order. UTF-8 byte order
// is code-point order, so comparing the stored texts compares the time stamps as written.
nlohmann::ordered_json newest_entries(const nlohmann::ordered_json& data, int max_entries) {
    std::vector<std::pair<std::string, nlohmann::ordered_json::const_iterator>> order;
    order.reserve(data.size());
    for (auto it = data.begin(); it != data.end(); ++it) {
        order.emplace_back(timestamp_text(it.value()), it);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    order.resize(std::min(order.size(), static_cast<size_t>(std::max(max_entries, 0))));
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    for (const auto& [timestamp, it] : order) {
        kept[it.key()] = it.value();
    }
    return kept;
}

ProcessedQuestionStore migrate_old_format(const nlohmann::ordered_json& addresses,
                                          const QString& path) {
    log_warning(QStringLiteral("Old list format in %1. Migrating.").arg(path));
    ProcessedQuestionStore store;
    for (const auto& element : addresses) {
        if (!element.is_string()) {
            continue;
        }
        const QString url = QString::fromStdString(element.get<std::string>());
        const QString id = extract_question_id(url);
        if (!id.isEmpty()) {
            store.record(id, make_migrated_entry(url, iso_timestamp_now()));
        }
    }
    if (!store.seen_ids.isEmpty()) {
        save_processed_question_data(store.entries, path);
    }
    return store;
}

ProcessedQuestionStore store_from_object(const nlohmann::ordered_json& object,
                                         const QString& path) {
    ProcessedQuestionStore store;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        if (!it.value().is_object()) {
            log_warning(QStringLiteral("Corrupted data for ID %1 in %2. Removing.").arg(id, path));
            continue;
        }
        store.entries[it.key()] = it.value();
        if (!id.isEmpty()) {
            store.seen_ids.insert(id);
        }
    }
    return store;
}

}  // namespace

void ProcessedQuestionStore::record(const QString& id, HistoryRecord entry) {
    seen_ids.insert(id);
    entries[utf8(id)] = std::move(entry);
}

ProcessedQuestionStore& processed_question_store() {
    static ProcessedQuestionStore store;
    return store;
}

QString iso_timestamp(const QDateTime& moment) {
    const QDateTime utc = moment.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second());
    if (time.msec() != 0) {
        text += QString::asprintf(".%06d", time.msec() * 1000);
    }
    return text + QStringLiteral("+00:00");
}

QString iso_timestamp_now() {
    return iso_timestamp(async::pacing().now());
}

HistoryRecord make_processed_entry(const QString& title, const QString& url,
                                   const QString& status_reason, const QString& timestamp,
                                   bool bid_successful, bool was_already_bid,
                                   bool sponsor_successful, const QString& messaging_status) {
    HistoryRecord entry = HistoryRecord::object();
    entry["title"] = utf8(title);
    entry["url"] = utf8(url);
    entry["status_reason"] = utf8(status_reason);
    entry["timestamp"] = utf8(timestamp);
    entry["bid_successful"] = bid_successful;
    entry["was_already_bid"] = was_already_bid;
    entry["sponsor_successful"] = sponsor_successful;
    entry["messaging_status"] = utf8(messaging_status);
    return entry;
}

HistoryRecord make_listing_rejection_entry(const QString& title, const QString& url,
                                           const QString& status_reason, const QString& timestamp) {
    HistoryRecord entry = HistoryRecord::object();
    entry["title"] = utf8(title);
    entry["url"] = utf8(url);
    entry["status_reason"] = utf8(status_reason);
    entry["timestamp"] = utf8(timestamp);
    return entry;
}

HistoryRecord make_migrated_entry(const QString& url, const QString& timestamp) {
    HistoryRecord entry = HistoryRecord::object();
    entry["url"] = utf8(url);
    entry["status_reason"] = MIGRATED_STATUS_REASON;
    entry["timestamp"] = utf8(timestamp);
    return entry;
}

HistoryRecord make_messaged_client_record(const QString& timestamp,
                                          const std::optional<QString>& client_name,
                                          const QString& question_title,
                                          std::optional<double> amount, const QString& url) {
    HistoryRecord record = HistoryRecord::object();
    record["timestamp"] = utf8(timestamp);
    record["client_name"] = client_name ? HistoryRecord(utf8(*client_name)) : HistoryRecord();
    record["question_title"] = utf8(question_title);
    record["amount"] = amount ? HistoryRecord(*amount) : HistoryRecord();
    record["url"] = utf8(url);
    return record;
}

bool save_processed_question_data(const nlohmann::ordered_json& data, const QString& path,
                                  int max_entries) {
    try {
        if (!data.is_object()) {
            throw FileError(QStringLiteral("the processed data is not an object"));
        }
        nlohmann::ordered_json kept;
        if (static_cast<long long>(data.size()) > max_entries) {
            log_info(QStringLiteral("Processed data (%1) exceeds max entries (%2). Pruning...")
                         .arg(data.size())
                         .arg(max_entries));
            kept = newest_entries(data, max_entries);
            log_info(QStringLiteral("Pruned processed data to %1 entries.").arg(kept.size()));
        } else {
            kept = data;
        }
        write_json_file(path, kept);
        log_info(QStringLiteral("Saved %1 processed question data entries to %2")
                     .arg(kept.size())
                     .arg(path));
        return true;
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error saving processed question data to %1: %2")
                      .arg(path, error_message(error)));
        return false;
    }
}

ProcessedQuestionStore load_processed_question_data(const QString& path) {
    try {
        if (!QFileInfo::exists(path)) {
            log_info(
                QStringLiteral("No processed questions file at %1. Starting fresh.").arg(path));
            return {};
        }
        const nlohmann::ordered_json content = read_json_file(path);
        if (content.is_array()) {
            return migrate_old_format(content, path);
        }
        if (content.is_object()) {
            return store_from_object(content, path);
        }
        log_error(QStringLiteral("Unknown format in %1. Starting fresh.").arg(path));
        return {};
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error loading processed data from %1: %2. Starting fresh.")
                      .arg(path, error_message(error)));
        return {};
    }
}

bool clear_processed_questions(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        log_error(QStringLiteral("Error clearing %1: %2").arg(path, file.errorString()));
        return false;
    }
    log_info(QStringLiteral("Cleared %1").arg(path));
    return true;
}

bool save_messaged_client_data(const HistoryRecord& record, const QString& path) {
    try {
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
            throw FileError(QStringLiteral("cannot create the folder %1").arg(folder));
        }
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        if (info.exists() && info.size() > 0) {
            records = read_json_file(path);
            if (!records.is_array()) {
                throw FileError(QStringLiteral("the file does not hold a JSON array"));
            }
        }
        records.push_back(record);
        write_json_file(path, records);
        log_info(QStringLiteral("Successfully saved messaged client record to %1").arg(path));
        return true;
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error saving messaged client data to %1: %2")
                      .arg(path, error_message(error)));
        return false;
    }
}

}  // namespace browser
