#include "browser/messaged_clients_log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/json_file.h"

namespace browser {

MessagedClientsLog read_messaged_clients_log(const QString& path) {
    MessagedClientsLog log;
    if (!QFileInfo::exists(path)) {
        return log;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MessagedClientsLogError(file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw MessagedClientsLogError(file.errorString().toStdString());
    }
    // Bounded in depth: a deeply nested file is as unreadable as a broken one.
    std::optional<nlohmann::ordered_json> parsed = platform::parse_json_bounded(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parsed) {
        log.state = MessagedClientsLog::State::NotJson;
        return log;
    }
    if (!parsed->is_array()) {
        throw MessagedClientsLogError("the file does not hold a list of records");
    }
    log.state = MessagedClientsLog::State::Read;
    log.records = std::move(*parsed);
    return log;
}

QDateTime messaged_client_timestamp(const nlohmann::ordered_json& value) {
    if (!value.is_string()) {
        return {};
    }
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.endsWith(QLatin1Char('Z'))) {
        text.chop(1);
        text += QLatin1String("+00:00");
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

nlohmann::ordered_json messaged_clients_within(const nlohmann::ordered_json& records, int hours,
                                               const QDateTime& now) {
    const qint64 limit_ms = qint64(hours) * 3600 * 1000;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (const auto& record : records) {
        if (!record.is_object() || !record.contains("timestamp")) {
            throw MessagedClientsLogError("a record has no timestamp");
        }
        const QDateTime moment = messaged_client_timestamp(record["timestamp"]);
        if (!moment.isValid()) {
            throw MessagedClientsLogError("a record's timestamp cannot be read: " +
                                          record["timestamp"].dump());
        }
        if (moment.timeSpec() == Qt::LocalTime) {
            throw MessagedClientsLogError("a record's timestamp has no UTC offset: " +
                                          record["timestamp"].dump());
        }
        if (moment.msecsTo(now) <= limit_ms) {
            kept.push_back(record);
        }
    }
    return kept;
}

void write_messaged_clients_log(const QString& path, const nlohmann::ordered_json& records) {
    const std::string text = records.dump(4, ' ', /*ensure_ascii=*/true);
    const QString error = platform::write_file_atomically(
        path, QByteArray(text.data(), static_cast<int>(text.size())));
    if (!error.isEmpty()) {
        throw MessagedClientsLogError("cannot write " + path.toStdString() + ": " +
                                      error.toStdString());
    }
}

}  // namespace browser
