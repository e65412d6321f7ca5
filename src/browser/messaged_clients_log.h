#pragma once

// The Clients Log's side of messaged_clients.json (history_files.h has the engine's appends):
// reading the whole log, keeping only the records of the last hours, and writing what is kept.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace browser {

// The log could not be read or written; the message says why.
struct MessagedClientsLogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct MessagedClientsLog {
    enum class State {
        Missing,  // no file: an empty log
        NotJson,  // not JSON (or nested too deep): left as it is
        Read,     // `records` holds the file's list
    };
    State state = State::Missing;
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
};

// Reads the log. Throws MessagedClientsLogError when the file cannot be read or holds no list.
MessagedClientsLog read_messaged_clients_log(const QString& path);

// A record's ISO 8601 time stamp; a trailing "Z" counts as "+00:00", no offset gives local time,
// anything else an invalid moment.
QDateTime messaged_client_timestamp(const nlohmann::ordered_json& value);

// The records whose age at `now` is at most `hours`. Throws MessagedClientsLogError for a record
// without a readable time stamp that carries its offset: its age cannot be told.
nlohmann::ordered_json messaged_clients_within(const nlohmann::ordered_json& records, int hours,
                                               const QDateTime& now);

// Writes the records atomically. Throws MessagedClientsLogError when the file cannot be written.
void write_messaged_clients_log(const QString& path, const nlohmann::ordered_json& records);

}  // namespace browser
