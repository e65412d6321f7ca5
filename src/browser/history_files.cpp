/*
 * Keeps the engine's history on disk as JSON: a dictionary of processed questions and a list of
 * messaged clients. Loading parses the whole file and fills a ProcessedQuestionStore; record()
 * then adds or replaces entries in memory, and a save writes the newest of them back through one
 * helper that replaces the file as a whole. Beside `entries` the store holds two derived indexes,
 * positions_ by key and newest_ by time stamp, which record() updates with each change and
 * reindex() rebuilds when the counts no longer agree. Exceptions inside loads and saves are caught
 * here and come back as an empty store, false or an error text.
 */
#include "browser/history_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "async/pacing.h"
#include "browser/log.h"
#include "browser/question_ids.h"
#include "platform/atomic_file.h"
#include "platform/json_file.h"

namespace browser {

namespace {

// What an entry without a text time stamp sorts as: older than anything the engine writes.
constexpr char EPOCH_TIMESTAMP[] = "1970-01-01T00:00:00.000000Z";

// A failure worded for the log line that reports it.
class FileError : public std::exception {
  public:
    // what() hands out a bare pointer, so the UTF-8 form is stored beside the QString and lives as
    // long as the exception.
    explicit FileError(QString message)
        : message_(std::move(message)), what_(message_.toStdString()) {}
    const char* what() const noexcept override { return what_.c_str(); }
    const QString& message() const { return message_; }

  private:
    // Must stay declared before what_: members are initialised in declaration order, and what_ is
    // built from message_ after the argument has been moved into it.
    QString message_;
    std::string what_;
};

// A FileError gives back its QString directly; the text of other exceptions is decoded as UTF-8.
QString error_message(const std::exception& error) {
    if (const auto* file_error = dynamic_cast<const FileError*>(&error)) {
        return file_error->message();
    }
    return QString::fromUtf8(error.what());
}

// The JSON library keeps keys and strings as UTF-8 std::string, so QString values pass through
// here on their way into a record.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// The whole file as JSON, or nullopt with the reason it cannot be used. The reason names a byte
// position at most, never the content: a profile file may hold anything.
std::optional<nlohmann::ordered_json> read_json_file(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so the error state has to be checked:
    // otherwise a partly read file would be parsed as if it were complete.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return std::nullopt;
    }
    return platform::parse_json_bounded(std::string_view(bytes.constData(), bytes.size()), reason);
}

// Replaces the file's content as a whole: every write, the flush and the sync are checked and only
// a complete file is renamed over the old one, so a crash or a full disk leaves the old file or
// the new one, never a part. Throws FileError with the system's text.
void write_json_file(const QString& path, const nlohmann::ordered_json& value) {
    const std::string text =
        value.dump(4, ' ', /*ensure_ascii=*/true, nlohmann::ordered_json::error_handler_t::replace);
    // fromRawData does not copy, so `text` has to stay alive and unchanged until the write
    // returns.
    const QString error = platform::write_file_atomically(
        path, QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
    if (!error.isEmpty()) {
        throw FileError(error);
    }
}

// Moves an unusable file out of the way so that the new file cannot overwrite it. Returns
// whether it is out of the way; a failure is logged, and then the file must be left alone.
bool keep_aside(const QString& path, const StatusCallback& status) {
    // Also refuses a folder at this path, which must not be renamed as if it were a history file.
    if (!QFileInfo(path).isFile()) {
        log_error(QStringLiteral("Cannot keep %1 aside: it is not a file.").arg(path));
        return false;
    }
    QString error;
    const QString kept = platform::keep_unreadable_file_aside(path, &error);
    if (kept.isEmpty()) {
        log_error(QStringLiteral("Cannot keep the unreadable file %1 aside: %2").arg(path, error));
        return false;
    }
    log_warning(
        QStringLiteral("Unreadable file %1 kept as %2. Starting a new file.").arg(path, kept));
    // The log gets the full path, while the status message names the file only.
    status.report(QStringLiteral("Could not read %1: it was kept as %2 and a new file was started.")
                      .arg(QFileInfo(path).fileName(), kept));
    return true;
}

// Returns a reference into `entry` or to a static text, so nothing is copied while a large
// dictionary is ranked. It is valid only while the entry is neither changed nor moved.
const std::string& timestamp_text(const nlohmann::ordered_json& entry) {
    static const std::string epoch = EPOCH_TIMESTAMP;
    if (entry.is_object()) {
        const auto it = entry.find("timestamp");
        if (it != entry.end() && it->is_string()) {
            return it->get_ref<const std::string&>();
        }
    }
    return epoch;
}

// The dictionary's element at `position` (its map type hides the vector's operator[]).
template <typename Object>
auto& nth(Object& object, size_t position) {
    // Not range-checked: `position` must be below the object's size.
    return *(object.begin() + static_cast<std::ptrdiff_t>(position));
}

// Whether the entry at (a_stamp, a_position) goes before the one at (b_stamp, b_position) in
// the file: the greater text first, equal texts in dictionary order. UTF-8 byte order is
// code-point order, so comparing the stored texts compares the time stamps as written.
bool newer(const std::string& a_stamp, size_t a_position, const std::string& b_stamp,
           size_t b_position) {
    // Stamps from iso_timestamp compare correctly with and without a fraction: "10:00:05+00:00"
    // sorts before "10:00:05.250000+00:00" because "+" comes before "." in ASCII. Positions within
    // one dictionary differ, so two entries never tie and the ranking has exactly one result.
    const int order = a_stamp.compare(b_stamp);
    return order != 0 ? order > 0 : a_position < b_position;
}

// The positions of the newest `max_entries` entries, newest first. Only the kept few are
// ordered, so this costs little more than one pass over a large dictionary.
std::vector<size_t> newest_positions(const nlohmann::ordered_json& data, int max_entries) {
    // Points at the time stamp inside `data` instead of copying it; `data` is not changed while
    // the candidates exist.
    struct Candidate {
        const std::string* timestamp;
        size_t position;
    };
    std::vector<Candidate> order;
    order.reserve(data.size());
    size_t position = 0;
    for (const auto& entry : data) {
        order.push_back({&timestamp_text(entry), position++});
    }
    // A negative limit counts as 0, and a limit above the size keeps all entries, so the middle
    // iterator of the partial sort stays in range.
    const size_t kept_count = std::min(order.size(), static_cast<size_t>(std::max(max_entries, 0)));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept_count),
                      order.end(), [](const Candidate& a, const Candidate& b) {
                          return newer(*a.timestamp, a.position, *b.timestamp, b.position);
                      });
    std::vector<size_t> positions;
    positions.reserve(kept_count);
    for (size_t i = 0; i < kept_count; ++i) {
        positions.push_back(order[i].position);
    }
    return positions;
}

// The entries at `positions` of `data`, in that order.
nlohmann::ordered_json entries_at(const nlohmann::ordered_json& data,
                                  const std::vector<size_t>& positions) {
    // Works on the underlying vector so that an entry is reached by position and not by a key
    // search.
    const auto& source = data.get_ref<const nlohmann::ordered_json::object_t&>();
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    auto& target = kept.get_ref<nlohmann::ordered_json::object_t&>();
    target.reserve(positions.size());
    // The keys are unique already, so they go straight onto the end.
    for (const size_t position : positions) {
        target.emplace_back(nth(source, position).first, nth(source, position).second);
    }
    return kept;
}

// Ranks the whole dictionary on each call; kept_entries() uses the store's maintained list where
// it can.
nlohmann::ordered_json newest_entries(const nlohmann::ordered_json& data, int max_entries) {
    return entries_at(data, newest_positions(data, max_entries));
}

// Writes the entries to keep, with the log lines of a save; `prune` gives the newest when there
// are more than `max_entries`.
template <typename Prune>
bool write_processed(const nlohmann::ordered_json& data, const QString& path, int max_entries,
                     Prune prune) {
    try {
        // Thrown so that wrong data ends in the same log line and false result as a failed write;
        // the file has not been touched at this point.
        if (!data.is_object()) {
            throw FileError(QStringLiteral("the processed data is not an object"));
        }
        nlohmann::ordered_json pruned;
        // Compared as signed numbers: a negative limit would turn into a huge unsigned one and
        // nothing would be pruned.
        const bool over = static_cast<long long>(data.size()) > max_entries;
        if (over) {
            log_info(QStringLiteral("Processed data (%1) exceeds max entries (%2). Pruning...")
                         .arg(data.size())
                         .arg(max_entries));
            pruned = prune();
            log_info(QStringLiteral("Pruned processed data to %1 entries.").arg(pruned.size()));
        }
        // A reference, so a dictionary within the limit is written without being copied. Pruning
        // affects only what is written; `data` keeps all its entries.
        const nlohmann::ordered_json& kept = over ? pruned : data;
        write_json_file(path, kept);
        // The count is filled in before the path: a number cannot contain a "%2", while a path
        // could hold text that looks like a placeholder.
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

ProcessedQuestionStore migrate_old_format(const nlohmann::ordered_json& addresses,
                                          const QString& path) {
    log_warning(QStringLiteral("Old list format in %1. Migrating.").arg(path));
    ProcessedQuestionStore store;
    for (const auto& element : addresses) {
        // Elements that are not text, and addresses without a question id, are dropped. Two
        // addresses with the same id end as one entry, because record() replaces the first.
        if (!element.is_string()) {
            continue;
        }
        const QString url = QString::fromStdString(element.get<std::string>());
        const QString id = extract_question_id(url);
        if (!id.isEmpty()) {
            store.record(id, make_migrated_entry(url, iso_timestamp_now()));
        }
    }
    // With no usable address the old file is left as it is. If the save fails, the old list is
    // still on disk and the next load migrates it again.
    if (!store.seen_ids.isEmpty()) {
        save_processed_question_data(store, path);
    }
    return store;
}

ProcessedQuestionStore store_from_object(nlohmann::ordered_json object, const QString& path) {
    ProcessedQuestionStore store;
    auto& source = object.get_ref<nlohmann::ordered_json::object_t&>();
    // The keys of a parsed object are unique, so the entries go straight onto the end: looking
    // each one up in the ordered object would make the load quadratic.
    auto& target = store.entries.get_ref<nlohmann::ordered_json::object_t&>();
    target.reserve(source.size());
    store.seen_ids.reserve(static_cast<int>(source.size()));
    for (auto& [key, value] : source) {
        const QString id = QString::fromStdString(key);
        // The entry is left out of the store only; the file loses it with the next save.
        if (!value.is_object()) {
            log_warning(QStringLiteral("Corrupted data for ID %1 in %2. Removing.").arg(id, path));
            continue;
        }
        target.emplace_back(key, std::move(value));
        // An entry under an empty key stays in the dictionary but is not counted as a seen id.
        if (!id.isEmpty()) {
            store.seen_ids.insert(id);
        }
    }
    // The entries were appended without record(), so the position map and the newest list are
    // built here in one go.
    store.reindex();
    return store;
}

}  // namespace

bool ProcessedQuestionStore::in_step() const {
    // Compares counts only. Adding to or removing from `entries` directly is noticed this way; a
    // direct change that keeps the size is not, and needs a reindex() by whoever makes it.
    return entries.is_object() && positions_.size() == entries.size();
}

void ProcessedQuestionStore::reindex() {
    // Cleared before the type test, so a store whose `entries` is no object is left without stale
    // positions.
    positions_.clear();
    newest_.clear();
    if (!entries.is_object()) {
        return;
    }
    const auto& object = entries.get_ref<const HistoryRecord::object_t&>();
    positions_.reserve(object.size());
    for (size_t i = 0; i < object.size(); ++i) {
        positions_.emplace(nth(object, i).first, i);
    }
    // At most MAX_PROCESSED_ENTRIES are listed, newest first; consider() and kept_entries() depend
    // on that order and limit.
    for (const size_t position : newest_positions(entries, MAX_PROCESSED_ENTRIES)) {
        newest_.push_back({timestamp_text(nth(object, position).second), position});
    }
}

void ProcessedQuestionStore::consider(std::string timestamp, size_t position) {
    // Finds the first listed entry that the new one goes before. With room for three and stamps 9,
    // 7, 5 listed, an 8 goes in front of 7 and pushes 5 out, while a 4 finds no place and is
    // turned away. `position` must not be listed already; record() removes the old listing first.
    const auto place = std::find_if(newest_.begin(), newest_.end(), [&](const Recent& listed) {
        return newer(timestamp, position, listed.timestamp, listed.position);
    });
    // No place in a full list means older than all listed ones. In a list with room left, the
    // entry is appended at the end instead.
    if (place == newest_.end() && newest_.size() >= static_cast<size_t>(MAX_PROCESSED_ENTRIES)) {
        return;
    }
    newest_.insert(place, Recent{std::move(timestamp), position});
    if (newest_.size() > static_cast<size_t>(MAX_PROCESSED_ENTRIES)) {
        newest_.pop_back();
    }
}

void ProcessedQuestionStore::record(const QString& id, HistoryRecord entry) {
    seen_ids.insert(id);
    std::string key = utf8(id);
    if (!entries.is_object()) {
        // The JSON library turns a null into an object here and throws for an array or a plain
        // value.
        entries[key] = std::move(entry);
        return;
    }
    // The positions must be right before they are used below, or a replacement could land on
    // another question's entry.
    if (!in_step()) {
        reindex();
    }
    auto& object = entries.get_ref<HistoryRecord::object_t&>();
    // Copied before the entry is moved away, since timestamp_text returns a reference into it.
    std::string stamp = timestamp_text(entry);
    const auto known = positions_.find(key);
    if (known == positions_.end()) {
        // The size before appending is the new entry's position. The key is copied into the map
        // first, because the next line moves it into the dictionary.
        const size_t position = object.size();
        positions_.emplace(key, position);
        object.emplace_back(std::move(key), std::move(entry));
        consider(std::move(stamp), position);
        return;
    }
    // A replaced entry keeps its place in the dictionary; only its value and its rank among the
    // newest change.
    const size_t position = known->second;
    nth(object, position).second = std::move(entry);
    const auto listed = std::find_if(newest_.begin(), newest_.end(), [&](const Recent& recent) {
        return recent.position == position;
    });
    if (listed != newest_.end()) {
        // With an equal or newer stamp the entry still ranks ahead of the unlisted ones, so taking
        // it out and placing it again is enough.
        const bool moved_back = listed->timestamp.compare(stamp) > 0;
        newest_.erase(listed);
        if (moved_back) {
            // An entry that became older may fall behind one not listed: rank them all again
            // (rare: a replaced entry carries the time of its replacement).
            reindex();
            return;
        }
    }
    // Also reached by a replaced entry that was not listed: its new stamp may now earn it a place.
    consider(std::move(stamp), position);
}

// The pointer leads into `entries`. A later record() that adds an entry can make the underlying
// vector reallocate, so do not hold it across such a call.
const HistoryRecord* ProcessedQuestionStore::find(const QString& id) const {
    if (!entries.is_object()) {
        return nullptr;
    }
    const std::string key = utf8(id);
    // A const method cannot rebuild the index, so it falls back to the dictionary's own search,
    // which goes through the keys one by one.
    if (!in_step()) {
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : &it.value();
    }
    const auto known = positions_.find(key);
    if (known == positions_.end()) {
        return nullptr;
    }
    return &nth(entries.get_ref<const HistoryRecord::object_t&>(), known->second).second;
}

nlohmann::ordered_json ProcessedQuestionStore::kept_entries() const {
    // Within the limit the copy keeps dictionary order; above it the result is ordered newest
    // first, and so is the file written from it.
    if (!entries.is_object() || entries.size() <= static_cast<size_t>(MAX_PROCESSED_ENTRIES)) {
        return entries;
    }
    // newest_ cannot be relied on when the counts differ, so the entries are ranked afresh.
    if (!in_step()) {
        return newest_entries(entries, MAX_PROCESSED_ENTRIES);
    }
    std::vector<size_t> positions;
    positions.reserve(newest_.size());
    for (const Recent& recent : newest_) {
        positions.push_back(recent.position);
    }
    return entries_at(entries, positions);
}

ProcessedQuestionStore& processed_question_store() {
    // One store shared by all callers, created empty on the first call; the history file is not
    // read into it here.
    static ProcessedQuestionStore store;
    return store;
}

QString iso_timestamp(std::chrono::sys_time<std::chrono::microseconds> moment) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day is never negative, even before 1970: one
    // microsecond before the epoch gives 1969-12-31 with 23:59:59.999999, where truncation would
    // give 1970-01-01 and a negative time.
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    QString text = QString::asprintf(
        "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    // Whole seconds carry no fraction; otherwise it has six digits padded with zeros, so 1500
    // microseconds become ".001500". Without the padding, stamps would no longer sort as text.
    if (const auto fraction = time.subseconds().count(); fraction != 0) {
        text += QString::asprintf(".%06lld", static_cast<long long>(fraction));
    }
    return text + QStringLiteral("+00:00");
}

QString iso_timestamp(const QDateTime& moment) {
    // QDateTime counts in milliseconds, so a fraction from this overload ends in "000": 250 ms
    // give ".250000".
    return iso_timestamp(std::chrono::sys_time<std::chrono::microseconds>(
        std::chrono::milliseconds(moment.toMSecsSinceEpoch())));
}

QString iso_timestamp_now() {
    // Takes the engine's clock and not the system's directly, so stamps agree with the times other
    // parts get from async::pacing().
    return iso_timestamp(async::pacing().now_microseconds());
}

HistoryRecord make_processed_entry(const QString& title, const QString& url,
                                   const QString& status_reason, const QString& timestamp,
                                   bool bid_successful, bool was_already_bid,
                                   bool sponsor_successful, const QString& messaging_status) {
    // The ordered object writes its keys in the order they are set here. "timestamp" must remain a
    // text under that name, because timestamp_text ranks entries by it and treats anything else as
    // the oldest.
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
    // Has none of the bid, sponsor and messaging keys of a processed entry, so a reader must allow
    // for their absence.
    HistoryRecord entry = HistoryRecord::object();
    entry["title"] = utf8(title);
    entry["url"] = utf8(url);
    entry["status_reason"] = utf8(status_reason);
    entry["timestamp"] = utf8(timestamp);
    return entry;
}

HistoryRecord make_migrated_entry(const QString& url, const QString& timestamp) {
    // The old list held addresses only, so there is no title to store, and the time stamp is that
    // of the migration.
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
    // An unknown name or amount is stored as null, so both keys are present in each record.
    record["client_name"] = client_name ? HistoryRecord(utf8(*client_name)) : HistoryRecord();
    record["question_title"] = utf8(question_title);
    record["amount"] = amount ? HistoryRecord(*amount) : HistoryRecord();
    record["url"] = utf8(url);
    return record;
}

bool save_processed_question_data(const nlohmann::ordered_json& data, const QString& path,
                                  int max_entries) {
    // The lambda runs only above the limit; a smaller dictionary is written without being ranked.
    return write_processed(data, path, max_entries,
                           [&] { return newest_entries(data, max_entries); });
}

bool save_processed_question_data(const ProcessedQuestionStore& store, const QString& path) {
    // Same save, but pruning goes through the store's maintained newest list, which spares ranking
    // all entries each time.
    return write_processed(store.entries, path, MAX_PROCESSED_ENTRIES,
                           [&] { return store.kept_entries(); });
}

ProcessedQuestionStore load_processed_question_data(const QString& path,
                                                    const StatusCallback& status) {
    try {
        const QFileInfo info(path);
        if (!info.exists()) {
            log_info(
                QStringLiteral("No processed questions file at %1. Starting fresh.").arg(path));
            return {};
        }
        // An empty file holds nothing worth keeping.
        if (info.isFile() && info.size() == 0) {
            // Thrown to reach the log line of the handler below; the empty file is not kept aside.
            throw FileError(QStringLiteral("the file is empty"));
        }
        QString reason;
        std::optional<nlohmann::ordered_json> content = read_json_file(path, &reason);
        if (!content) {
            log_error(QStringLiteral("Error loading processed data from %1: %2. Starting fresh.")
                          .arg(path, reason));
            keep_aside(path, status);
            return {};
        }
        // An array is the older layout, a plain list of addresses; the current one is an object
        // keyed by question id.
        if (content->is_array()) {
            return migrate_old_format(*content, path);
        }
        if (content->is_object()) {
            return store_from_object(std::move(*content), path);
        }
        // Valid JSON that is neither array nor object, such as a number or null.
        log_error(QStringLiteral("Unknown format in %1. Starting fresh.").arg(path));
        keep_aside(path, status);
        return {};
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error loading processed data from %1: %2. Starting fresh.")
                      .arg(path, error_message(error)));
        return {};
    }
}

bool clear_processed_questions(const QString& path) {
    // A missing file is already the wanted state and counts as success.
    if (!QFileInfo::exists(path)) {
        return true;
    }
    QFile file(path);
    // Deletes the file only. processed_question_store() is not touched, so entries it still holds
    // are written again by the next save.
    if (!file.remove()) {
        log_error(QStringLiteral("Error clearing %1: %2").arg(path, file.errorString()));
        return false;
    }
    log_info(QStringLiteral("Cleared %1").arg(path));
    return true;
}

bool save_messaged_client_data(const HistoryRecord& record, const QString& path,
                               const StatusCallback& status) {
    try {
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        // mkpath creates missing parent folders too, so the first record can be saved into a new
        // profile.
        if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
            throw FileError(QStringLiteral("cannot create the folder %1").arg(folder));
        }
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        // A missing or empty file simply starts a new array; there is nothing to keep aside.
        if (info.exists() && info.size() > 0) {
            QString reason;
            std::optional<nlohmann::ordered_json> content = read_json_file(path, &reason);
            if (content && !content->is_array()) {
                // Dropping the content sends JSON of the wrong type down the same path as a file
                // that cannot be parsed.
                content.reset();
                reason = QStringLiteral("the file does not hold a JSON array");
            }
            if (content) {
                records = std::move(*content);
            } else {
                log_warning(
                    QStringLiteral("Unreadable messaged client data in %1: %2").arg(path, reason));
                // Left alone when it cannot be moved: the new array must not replace it.
                if (!keep_aside(path, status)) {
                    // Ends the save before anything is written: the handler below logs the reason
                    // and returns false, and this record is not stored.
                    throw FileError(reason);
                }
            }
        }
        // The whole array is read, extended by one and written again, so the cost of a save grows
        // with the list. After a file was kept aside, the new array holds just this record.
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

std::optional<nlohmann::ordered_json> read_profile_json(const QString& path, QString* reason) {
    // Gives callers outside this namespace block the same read as the history files, with `reason`
    // telling why the result is nullopt.
    return read_json_file(path, reason);
}

QString write_profile_json(const QString& path, const nlohmann::ordered_json& value) {
    // Turns exceptions into a returned text; an empty text means the file was written. Nothing is
    // logged here, so the caller has to report a failure.
    try {
        write_json_file(path, value);
        return {};
    } catch (const std::exception& error) {
        return error_message(error);
    }
}

bool keep_profile_file_aside(const QString& path, const StatusCallback& status) {
    // A false result means the file is still in place, and the caller must not write over it.
    return keep_aside(path, status);
}

}  // namespace browser
