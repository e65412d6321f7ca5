#pragma once

// The engine's memory of handled questions and its log of messaged clients, both in the profile
// directory.
//
// The processed-question store lives in memory for the whole process and is mirrored after every
// change into "processed_questions.json" (one object from question identifier to entry, at most
// the 10 newest entries). "messaged_clients.json" is an array the engine only appends to. Both
// files are written whole through a temporary file and a rename (platform::write_file_atomically),
// as 4-space indented JSON with every non-ASCII character escaped. None of the functions here
// throws: failures become engine-log lines and the documented fallback.
//
// A file that exists but cannot be used (unreadable, invalid or too deeply nested JSON, the wrong
// kind of document) is never overwritten: it is moved aside as "<name>.unreadable-<timestamp>",
// with a warning in the log and a status message naming the kept copy, and a new file is started.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/status.h"

namespace browser {

inline constexpr char PROCESSED_QUESTIONS_FILE[] = "processed_questions.json";
inline constexpr char MESSAGED_CLIENTS_FILE[] = "messaged_clients.json";
// How many entries the processed-question file keeps.
inline constexpr int MAX_PROCESSED_ENTRIES = 10;
inline constexpr char MIGRATED_STATUS_REASON[] = "migrated_from_old_format";
inline constexpr char NOT_ATTEMPTED_MESSAGING_STATUS[] = "not_attempted";

// A processed-question entry or a messaged-client record: an ordered JSON object.
using HistoryRecord = nlohmann::ordered_json;

class ProcessedQuestionStore {
  public:
    // The identifiers already handled (SEEN_QUESTION_IDS).
    QSet<QString> seen_ids;
    // Identifier -> entry, in insertion order (PROCESSED_QUESTIONS_DATA). Every key is also in
    // seen_ids; the dictionary is not bounded, only the file is. Read it freely; change it only
    // through record(), which keeps the index and the newest entries below in step (a store
    // changed behind its back is still saved right, by a full pass).
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();

    bool contains(const QString& id) const { return seen_ids.contains(id); }
    // Adds the identifier and stores its entry (replacing an earlier one in its place). Costs the
    // same with ten entries as with a hundred thousand: an index finds a known identifier.
    void record(const QString& id, HistoryRecord entry);
    // The entry stored under `id`, found through the index; nullptr when there is none.
    const HistoryRecord* find(const QString& id) const;
    // The entries the file keeps: all of them in dictionary order while there are at most
    // MAX_PROCESSED_ENTRIES, otherwise the newest that many, newest first (the order
    // save_processed_question_data writes).
    nlohmann::ordered_json kept_entries() const;
    // Rebuilds the index and the newest entries after `entries` was filled directly (the load).
    void reindex();

  private:
    struct Recent {
        std::string timestamp;
        size_t position;
    };
    bool in_step() const;
    void consider(std::string timestamp, size_t position);
    // Key -> position in `entries`.
    std::unordered_map<std::string, size_t> positions_;
    // The MAX_PROCESSED_ENTRIES newest entries, newest first; equal texts by position.
    std::vector<Recent> newest_;
};

// The engine-wide store shared by the runner and the batch processor; the runner replaces it at
// every browser-session start (clear or load).
ProcessedQuestionStore& processed_question_store();

// An ISO 8601 UTC time stamp with microseconds and "+00:00", the fraction left out when zero:
// "2025-03-01T14:05:09.123000+00:00", "2025-03-01T14:05:09+00:00".
QString iso_timestamp(const QDateTime& moment);
QString iso_timestamp(std::chrono::sys_time<std::chrono::microseconds> moment);
// The same for async::pacing().now_microseconds().
QString iso_timestamp_now();

// The three entry kinds, fields in file order.
HistoryRecord make_processed_entry(const QString& title, const QString& url,
                                   const QString& status_reason, const QString& timestamp,
                                   bool bid_successful, bool was_already_bid,
                                   bool sponsor_successful, const QString& messaging_status);
HistoryRecord make_listing_rejection_entry(const QString& title, const QString& url,
                                           const QString& status_reason, const QString& timestamp);
HistoryRecord make_migrated_entry(const QString& url, const QString& timestamp);

// A messaged-client record, fields in file order; a missing name or amount is null.
HistoryRecord make_messaged_client_record(const QString& timestamp,
                                          const std::optional<QString>& client_name,
                                          const QString& question_title,
                                          std::optional<double> amount, const QString& url);

// Writes `data` (identifier -> entry) to `path`. Beyond `max_entries` the file keeps the entries
// with the greatest timestamp texts, greatest first (equal texts in dictionary order; an entry
// without a text timestamp counts as 1970); otherwise dictionary order. `data` itself is never
// pruned. Returns whether the file was written; a failure is logged.
bool save_processed_question_data(const nlohmann::ordered_json& data,
                                  const QString& path = PROCESSED_QUESTIONS_FILE,
                                  int max_entries = MAX_PROCESSED_ENTRIES);
// The same for the whole store, with the default bound; the kept entries come from the store's
// running list of the newest, so a save does not pass over every entry.
bool save_processed_question_data(const ProcessedQuestionStore& store,
                                  const QString& path = PROCESSED_QUESTIONS_FILE);

// Reads the store back: an object file as it is, minus entries that are not objects; an old
// array of addresses migrated to entries (and the file rewritten at once); anything else, a
// missing, empty or unusable file, an empty store. An unusable file is kept aside first (see
// above; the status message goes to `status`). Linear in the size of the file.
ProcessedQuestionStore load_processed_question_data(const QString& path = PROCESSED_QUESTIONS_FILE,
                                                    const StatusCallback& status = {});

// Deletes the file if it exists. Returns false only when an existing file could not be removed.
bool clear_processed_questions(const QString& path = PROCESSED_QUESTIONS_FILE);

// Appends one record to the array in `path`, creating the folder and the file as needed. A file
// that does not hold a JSON array is kept aside (see above; the status message goes to `status`)
// and a new array holds the record; only when it cannot be moved aside is it left untouched and
// the record dropped. Returns whether the record was stored; a failure is logged with the
// system's error text, and the old file then stays as it was.
bool save_messaged_client_data(const HistoryRecord& record,
                               const QString& path = MESSAGED_CLIENTS_FILE,
                               const StatusCallback& status = {});

// The pieces the other profile files (the review queue) share with these: the whole file as JSON
// (nullopt and the reason, which names a byte position at most), a whole-file atomic write (the
// system's error text, empty on success), and keeping an unusable file aside as described above.
std::optional<nlohmann::ordered_json> read_profile_json(const QString& path, QString* reason);
QString write_profile_json(const QString& path, const nlohmann::ordered_json& value);
bool keep_profile_file_aside(const QString& path, const StatusCallback& status);

}  // namespace browser
