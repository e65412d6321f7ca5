#include "ui/tabs/clients_log_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "async/pacing.h"
#include "browser/history_files.h"

namespace ui {

namespace {

enum Column { TIMESTAMP_COLUMN, CLIENT_COLUMN, TITLE_COLUMN, AMOUNT_COLUMN, LINK_COLUMN };
constexpr int COLUMN_COUNT = 5;
constexpr char NOT_AVAILABLE[] = "N/A";
constexpr char DISPLAY_FORMAT[] = "yyyy-MM-dd HH:mm:ss";

// Reading the log failed: the message is the {error} of the log line.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<double> amount_value(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('$')).remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// An ISO 8601 date-time; a trailing "Z" counts as "+00:00". No offset gives local time.
QDateTime parse_timestamp(const nlohmann::ordered_json& value) {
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

bool has_offset(const QDateTime& moment) {
    return moment.timeSpec() != Qt::LocalTime;
}

// A text column: "N/A" when the key is missing, empty when it is null.
QString text_cell(const nlohmann::ordered_json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    if (found->is_null()) {
        return {};
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    return QString::fromStdString(found->dump());
}

QString timestamp_cell(const nlohmann::ordered_json& record) {
    const auto found = record.find("timestamp");
    if (found == record.end()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    const QDateTime moment = parse_timestamp(*found);
    if (!moment.isValid()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    const QDateTime local = has_offset(moment) ? moment.toLocalTime() : moment;
    return local.toString(QString::fromLatin1(DISPLAY_FORMAT));
}

QString amount_cell(const nlohmann::ordered_json& record) {
    const auto found = record.find("amount");
    if (found == record.end()) {
        return QStringLiteral("$0.00");
    }
    if (!found->is_number()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    return QStringLiteral("$%1").arg(found->get<double>(), 0, 'f', 2);
}

QString url_of(const nlohmann::ordered_json& record) {
    const auto found = record.find("url");
    if (found == record.end() || !found->is_string()) {
        return QStringLiteral("#");
    }
    return QString::fromStdString(found->get<std::string>());
}

// The records whose age at `now` is at most `hours`; a record without a readable, offset-bearing
// time stamp makes the whole load fail, as its age cannot be told.
nlohmann::ordered_json records_within(const nlohmann::ordered_json& records, int hours,
                                      const QDateTime& now) {
    const qint64 limit_ms = qint64(hours) * 3600 * 1000;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (const auto& record : records) {
        if (!record.is_object() || !record.contains("timestamp")) {
            throw LoadError("a record has no timestamp");
        }
        const QDateTime moment = parse_timestamp(record["timestamp"]);
        if (!moment.isValid()) {
            throw LoadError("a record's timestamp cannot be read: " + record["timestamp"].dump());
        }
        if (!has_offset(moment)) {
            throw LoadError("a record's timestamp has no UTC offset: " +
                            record["timestamp"].dump());
        }
        if (moment.msecsTo(now) <= limit_ms) {
            kept.push_back(record);
        }
    }
    return kept;
}

void write_records(const QString& path, const nlohmann::ordered_json& records) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LoadError("cannot write " + path.toStdString() + ": " +
                        file.errorString().toStdString());
    }
    const std::string text = records.dump(4, ' ', /*ensure_ascii=*/true);
    file.write(text.data(), qint64(text.size()));
    if (!file.commit()) {
        throw LoadError("cannot write " + path.toStdString() + ": " +
                        file.errorString().toStdString());
    }
}

}  // namespace

bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    const std::optional<double> mine = amount_value(text());
    const std::optional<double> theirs = amount_value(other.text());
    if (mine && theirs) {
        return *mine < *theirs;
    }
    return QTableWidgetItem::operator<(other);
}

ClientsLogTab::ClientsLogTab(LogFunction log, QString data_path, QWidget* parent)
    : QWidget(parent), log_(std::move(log)), data_path_(std::move(data_path)) {
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setup_messaged_clients_tab();
}

void ClientsLogTab::setup_messaged_clients_tab() {
    auto* tab_layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Clients Log"));
    auto* group_layout = new QVBoxLayout(group);

    messaged_clients_table = new QTableWidget(0, COLUMN_COUNT);
    messaged_clients_table->setHorizontalHeaderLabels(
        {QStringLiteral("Timestamp"), QStringLiteral("Client Name"),
         QStringLiteral("Question Title"), QStringLiteral("Amount"), QStringLiteral("Link")});
    messaged_clients_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    messaged_clients_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    messaged_clients_table->setAlternatingRowColors(true);
    messaged_clients_table->verticalHeader()->setVisible(false);
    QHeaderView* header = messaged_clients_table->horizontalHeader();
    for (int column : {TIMESTAMP_COLUMN, CLIENT_COLUMN, AMOUNT_COLUMN, LINK_COLUMN}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    header->setSectionResizeMode(TITLE_COLUMN, QHeaderView::Stretch);
    header->setSortIndicatorShown(true);
    messaged_clients_table->setSortingEnabled(true);
    messaged_clients_table->sortByColumn(TIMESTAMP_COLUMN, Qt::DescendingOrder);
    group_layout->addWidget(messaged_clients_table);

    auto* options_group = new QGroupBox(QStringLiteral("Log Clearing Options"));
    auto* options_layout = new QFormLayout(options_group);
    auto_clear_combo = new QComboBox;
    auto_clear_combo->addItems({QStringLiteral("12 hours"), QStringLiteral("24 hours"),
                                QStringLiteral("3 days"), QStringLiteral("7 days")});
    options_layout->addRow(QStringLiteral("Auto-clear log after:"), auto_clear_combo);
    enable_auto_clear_check = new QCheckBox(QStringLiteral("Enable auto-clearing"));
    options_layout->addRow(enable_auto_clear_check);
    clear_log_button = new QPushButton(QStringLiteral("Clear Log Now"));
    clear_log_button->setAutoDefault(false);
    options_layout->addRow(clear_log_button);
    group_layout->addWidget(options_group);

    tab_layout->addWidget(group);

    connect(clear_log_button, &QPushButton::clicked, this, &ClientsLogTab::on_clear_log_clicked);
}

QString ClientsLogTab::messaged_clients_file_path() const {
    return QDir(data_path_).filePath(QString::fromLatin1(browser::MESSAGED_CLIENTS_FILE));
}

bool ClientsLogTab::set_auto_clear_interval(const QString& interval) {
    const int index = auto_clear_combo->findText(interval, Qt::MatchExactly);
    if (index < 0) {
        return false;
    }
    auto_clear_combo->setCurrentIndex(index);
    return true;
}

std::optional<int> ClientsLogTab::auto_clear_interval_hours(const QString& interval) {
    const QStringList words = interval.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const int count = words.first().toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return interval.contains(QLatin1String("hours")) ? count : count * 24;
}

void ClientsLogTab::load_messaged_clients_from_file() {
    const QString path = messaged_clients_file_path();
    if (!QFileInfo::exists(path)) {
        log_(QStringLiteral("DEBUG: messaged_clients.json not found. Table will be empty."));
        return;
    }
    nlohmann::ordered_json records;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw LoadError(file.errorString().toStdString());
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            throw LoadError(file.errorString().toStdString());
        }
        records = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                                /*allow_exceptions=*/false);
        if (records.is_discarded()) {
            log_(QStringLiteral("ERROR: Could not decode JSON from %1.").arg(path));
            return;
        }
        if (!records.is_array()) {
            throw LoadError("the file does not hold a list of records");
        }
        if (enable_auto_clear_check->isChecked()) {
            const std::optional<int> hours =
                auto_clear_interval_hours(auto_clear_combo->currentText());
            if (!hours) {
                throw LoadError("unknown auto-clear interval: " +
                                auto_clear_combo->currentText().toStdString());
            }
            nlohmann::ordered_json kept = records_within(records, *hours, async::pacing().now());
            const std::size_t dropped = records.size() - kept.size();
            if (dropped > 0) {
                log_(QStringLiteral("Auto-cleared %1 old log entries.").arg(dropped));
                write_records(path, kept);
            }
            records = std::move(kept);
        }
    } catch (const std::exception& error) {
        log_(QStringLiteral("ERROR: Failed to load messaged clients file: %1")
                 .arg(QString::fromUtf8(error.what())));
        return;
    }

    messaged_clients_table->setRowCount(0);
    int added = 0;
    // The file is oldest first; the newest goes on top.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const int before = messaged_clients_table->rowCount();
        add_row_to_messaged_clients_table(*record);
        added += messaged_clients_table->rowCount() - before;
    }
    log_(QStringLiteral("DEBUG: Loaded %1 records into Messaged Clients table.").arg(added));
}

void ClientsLogTab::add_row_to_messaged_clients_table(const nlohmann::ordered_json& record) {
    try {
        if (!record.is_object()) {
            throw std::runtime_error("the record is not an object: " + record.dump());
        }
        // Every cell is built before the row exists, so a bad record leaves no partial row.
        auto* timestamp_item = new QTableWidgetItem(timestamp_cell(record));
        auto* client_item = new QTableWidgetItem(text_cell(record, "client_name"));
        auto* title_item = new QTableWidgetItem(text_cell(record, "question_title"));
        auto* amount_item = new NumericTableWidgetItem(amount_cell(record));
        // An empty cell under the button, so the button moves with its row when sorting.
        auto* link_item = new QTableWidgetItem;
        auto* link_button = new QPushButton(QStringLiteral("Link"));
        link_button->setAutoDefault(false);
        const QString url = url_of(record);
        connect(link_button, &QPushButton::clicked, this, [this, url] {
            // Only web addresses: the file is outside input, and any other scheme could start
            // some other program.
            const QUrl address(url);
            const QString scheme = address.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                open_url(address);
            }
        });

        messaged_clients_table->setSortingEnabled(false);
        const int row = messaged_clients_table->rowCount();
        messaged_clients_table->insertRow(row);
        messaged_clients_table->setItem(row, TIMESTAMP_COLUMN, timestamp_item);
        messaged_clients_table->setItem(row, CLIENT_COLUMN, client_item);
        messaged_clients_table->setItem(row, TITLE_COLUMN, title_item);
        messaged_clients_table->setItem(row, AMOUNT_COLUMN, amount_item);
        messaged_clients_table->setItem(row, LINK_COLUMN, link_item);
        messaged_clients_table->setCellWidget(row, LINK_COLUMN, link_button);
        messaged_clients_table->setSortingEnabled(true);
    } catch (const std::exception& error) {
        log_(QStringLiteral("ERROR: Failed to add row to messaged clients table: %1")
                 .arg(QString::fromUtf8(error.what())));
    }
}

void ClientsLogTab::on_clear_log_clicked() {
    const bool confirmed =
        prompt(this, PromptKind::Question, QStringLiteral("Clear Log"),
               QStringLiteral("Are you sure you want to permanently clear the client log?"));
    if (!confirmed) {
        return;
    }
    messaged_clients_table->setRowCount(0);
    const QString path = messaged_clients_file_path();
    if (!QFileInfo::exists(path)) {
        return;
    }
    QFile file(path);
    if (file.remove()) {
        log_(QStringLiteral("Client log cleared."));
    } else {
        log_(QStringLiteral("Error clearing client log file: %1").arg(file.errorString()));
    }
}

}  // namespace ui
