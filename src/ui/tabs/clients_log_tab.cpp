#include "ui/tabs/clients_log_tab.h"

#include <QApplication>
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <limits>
#include <stdexcept>

#include "async/pacing.h"
#include "browser/history_files.h"
#include "browser/messaged_clients_log.h"
#include "browser/settings_schema.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

// The values index both the table's columns and a RowCells array, and the header labels follow the
// same order. COLUMN_COUNT must also equal the array size written as 5 in the declaration of
// append_rows, or the definition no longer matches it.
enum Column { TIMESTAMP_COLUMN, CLIENT_COLUMN, TITLE_COLUMN, AMOUNT_COLUMN, LINK_COLUMN };
constexpr int COLUMN_COUNT = 5;
constexpr char NOT_AVAILABLE[] = "N/A";
// Largest unit first and zero-padded, so that the text order of the Timestamp column is also time
// order: "2024-03-09 18:00:00" sorts before "2024-03-10 07:00:00". The cells hold only this text,
// so a format like day-month-year would break the sort.
constexpr char DISPLAY_FORMAT[] = "yyyy-MM-dd HH:mm:ss";
constexpr char LINK_CAPTION[] = "Link";

// Reads back what amount_cell writes, with or without thousands separators: "$1,234.50" becomes
// "1234.50" and gives 1234.5. "N/A" or an empty text gives no value instead of 0, so it can be
// told from a real "$0.00".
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

// A text without an offset is parsed as local time, while "+00:00" or "+02:00" gives another time
// spec. timestamp_cell can show a local time as it stands, but records_within rejects it.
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

// Local wall-clock times of moments with an offset. A log is read in time order, so the offset
// found for one record nearly always holds for the next: one look-up in the zone per offset
// change instead of one per record (the C library's local time checks the zone file each time).
class LocalTimeConverter {
  public:
    // Adds the zone's offset to the moment and labels the sum UTC, so that formatting it prints
    // local clock time without another zone look-up. With an offset of 7200 seconds, 10:00 UTC
    // comes back as 12:00 marked UTC. Use the result for display only: as a moment it is wrong by
    // the offset.
    QDateTime to_local(const QDateTime& moment) {
        if (!zone_.isValid()) {
            return moment.toLocalTime();
        }
        const qint64 at = moment.toMSecsSinceEpoch();
        if (at < from_ || at >= until_) {
            look_up(moment);
        }
        return QDateTime::fromMSecsSinceEpoch(at + qint64(offset_) * 1000, Qt::UTC);
    }

  private:
    void look_up(const QDateTime& moment) {
        offset_ = zone_.offsetFromUtc(moment);
        // All of time is assumed first, so a zone without transitions is looked up once, and a
        // missing neighbour on either side leaves that side open.
        from_ = std::numeric_limits<qint64>::min();
        until_ = std::numeric_limits<qint64>::max();
        if (!zone_.hasTransitions()) {
            return;
        }
        // The offset holds from the last change at or before the moment to the next one.
        const QTimeZone::OffsetData before = zone_.previousTransition(moment.addMSecs(1));
        // previousTransition looks strictly before its argument, so the millisecond added above
        // makes a change at exactly this moment count as already made. nextTransition looks
        // strictly after and needs no shift.
        const QTimeZone::OffsetData after = zone_.nextTransition(moment);
        if (before.atUtc.isValid()) {
            from_ = before.atUtc.toMSecsSinceEpoch();
        }
        if (after.atUtc.isValid()) {
            until_ = after.atUtc.toMSecsSinceEpoch();
        }
        if (from_ > moment.toMSecsSinceEpoch() || until_ <= moment.toMSecsSinceEpoch()) {
            // Zone data that does not bracket the moment: no reuse.
            from_ = 1;
            until_ = 0;
        }
    }

    QTimeZone zone_ = QTimeZone::systemTimeZone();
    int offset_ = 0;
    // An empty range to start with: any time is either below 1 or at least 0, so the first call
    // must look up the offset. look_up sets the same pair to prevent reuse.
    qint64 from_ = 1;
    qint64 until_ = 0;
};

QString timestamp_cell(const nlohmann::ordered_json& record, LocalTimeConverter& local_time) {
    const auto found = record.find("timestamp");
    if (found == record.end()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    const QDateTime moment = browser::messaged_client_timestamp(*found);
    if (!moment.isValid()) {
        return QString::fromLatin1(NOT_AVAILABLE);
    }
    const QDateTime local = has_offset(moment) ? local_time.to_local(moment) : moment;
    return local.toString(QString::fromLatin1(DISPLAY_FORMAT));
}

// A missing amount counts as zero, but a value that is not a number, null and strings included,
// shows "N/A". A number gets two decimals and no thousands separator: 1234.5 becomes "$1234.50".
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

// The placeholder "#" has no scheme, so a click on such a row reaches on_link_clicked and opens
// nothing.
QString url_of(const nlohmann::ordered_json& record) {
    const auto found = record.find("url");
    if (found == record.end() || !found->is_string()) {
        return QStringLiteral("#");
    }
    return QString::fromStdString(found->get<std::string>());
}

using RowCells = std::array<QTableWidgetItem*, COLUMN_COUNT>;

// The five cells of one record. Every text is read before any cell is made, so a bad record
// leaves neither a partial row nor a stray cell.
RowCells build_row(const nlohmann::ordered_json& record, LocalTimeConverter& local_time) {
    // Callers catch this per record, so one bad entry costs its own row and not the whole load.
    if (!record.is_object()) {
        throw std::runtime_error("the record is not an object: " + record.dump());
    }
    const QString timestamp = timestamp_cell(record, local_time);
    const QString client = text_cell(record, "client_name");
    const QString title = text_cell(record, "question_title");
    const QString amount = amount_cell(record);
    const QString url = url_of(record);
    RowCells cells{};
    cells[TIMESTAMP_COLUMN] = new QTableWidgetItem(timestamp);
    cells[CLIENT_COLUMN] = new QTableWidgetItem(client);
    cells[TITLE_COLUMN] = new QTableWidgetItem(title);
    cells[AMOUNT_COLUMN] = new NumericTableWidgetItem(amount);
    // No text: the delegate draws the button, and the address rides along as data, so it moves
    // with its row when the table is sorted.
    cells[LINK_COLUMN] = new QTableWidgetItem;
    cells[LINK_COLUMN]->setData(LinkButtonDelegate::URL_ROLE, url);
    return cells;
}

QStyleOptionButton link_button_option(const QStyleOptionViewItem& option) {
    QStyleOptionButton button;
    button.rect = option.rect;
    button.text = QString::fromLatin1(LINK_CAPTION);
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    button.direction = option.direction;
    button.state = QStyle::State_Enabled;
    return button;
}

QStyle* style_of(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

}  // namespace

void LinkButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    QStyle* style = style_of(option);
    // The cell's own background first (selection, alternating colours), then the button.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, option.widget);
    QStyleOptionButton button = link_button_option(option);
    button.state |=
        (pressed_.isValid() && pressed_ == index) ? QStyle::State_Sunken : QStyle::State_Raised;
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

// The column is sized to its contents and the cell holds no text, so the default hint would leave
// no room for the caption. The caption is measured first, then the style adds the button's frame
// and margins.
QSize LinkButtonDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& /*index*/) const {
    const QStyleOptionButton button = link_button_option(option);
    const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, button.text);
    return style_of(option)
        ->sizeFromContents(QStyle::CT_PushButton, &button, text, option.widget)
        .expandedTo(QApplication::globalStrut());
}

bool LinkButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* /*model*/,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Like a push button: pressed and released on the same cell with the left button, or Space.
    switch (event->type()) {
        // The second press of a fast pair arrives as a double click; without this case its release
        // would find no pressed_ and the click would be lost.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->pos())) {
                return false;
            }
            // Kept as a persistent index, so it follows its row if a live record re-sorts the
            // table before the release, and turns invalid if the row is removed.
            pressed_ = index;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            // Worked out before pressed_ is cleared. The clearing happens for a left release
            // whether or not it counts as a click, so one press yields at most one click.
            const bool clicked =
                pressed_.isValid() && pressed_ == index && option.rect.contains(mouse->pos());
            pressed_ = QPersistentModelIndex();
            if (clicked) {
                Q_EMIT link_clicked(index.data(URL_ROLE).toString());
            }
            return clicked;
        }
        case QEvent::KeyPress: {
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) {
                return false;
            }
            Q_EMIT link_clicked(index.data(URL_ROLE).toString());
            return true;
        }
        default:
            return false;
    }
}

// amount_ is filled here because a setData call made inside the base constructor would run the
// base version, not the override below.
NumericTableWidgetItem::NumericTableWidgetItem(const QString& text, int type)
    : QTableWidgetItem(text, type), amount_(amount_value(text)) {}

// Keeps amount_ in step with the text. Both roles are tested because QTableWidgetItem treats the
// edit and display values as one.
void NumericTableWidgetItem::setData(int role, const QVariant& value) {
    QTableWidgetItem::setData(role, value);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        amount_ = amount_value(text());
    }
}

// Compares as numbers only when both sides have one, so "$900.00" comes before "$1200.00", which
// text order would reverse. An item of another class makes the cast null and has its text read on
// the spot.
bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    const auto* numeric = dynamic_cast<const NumericTableWidgetItem*>(&other);
    const std::optional<double> theirs = numeric ? numeric->amount_ : amount_value(other.text());
    if (amount_ && theirs) {
        return *amount_ < *theirs;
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
    auto* link_delegate = new LinkButtonDelegate(messaged_clients_table);
    messaged_clients_table->setItemDelegateForColumn(LINK_COLUMN, link_delegate);
    connect(link_delegate, &LinkButtonDelegate::link_clicked, this,
            &ClientsLogTab::on_link_clicked);
    group_layout->addWidget(messaged_clients_table);

    auto* options_group = new QGroupBox(QStringLiteral("Log Clearing Options"));
    auto* options_layout = new QFormLayout(options_group);
    auto_clear_combo = new QComboBox;
    auto_clear_combo->addItems({QStringLiteral("12 hours"), QStringLiteral("24 hours"),
                                QStringLiteral("3 days"), QStringLiteral("7 days")});
    take_schema_default(auto_clear_combo, browser::settings::KEY_AUTO_CLEAR_INTERVAL);
    options_layout->addRow(QStringLiteral("Auto-clear log after:"), auto_clear_combo);
    enable_auto_clear_check = new QCheckBox(QStringLiteral("Enable auto-clearing"));
    take_schema_default(enable_auto_clear_check, browser::settings::KEY_ENABLE_AUTO_CLEAR);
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

// "12 hours" gives 12 and "3 days" gives 3 * 24 = 72. An empty text or a first word that is not a
// whole number gives no value, which the load reports as an error instead of clearing by a guessed
// age.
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
        browser::MessagedClientsLog file = browser::read_messaged_clients_log(path);
        if (file.state == browser::MessagedClientsLog::State::NotJson) {
            log_(QStringLiteral("ERROR: Could not decode JSON from %1.").arg(path));
            return;
        }
        records = std::move(file.records);
        if (enable_auto_clear_check->isChecked()) {
            const std::optional<int> hours =
                auto_clear_interval_hours(auto_clear_combo->currentText());
            if (!hours) {
                throw browser::MessagedClientsLogError(
                    "unknown auto-clear interval: " +
                    auto_clear_combo->currentText().toStdString());
            }
            nlohmann::ordered_json kept =
                browser::messaged_clients_within(records, *hours, async::pacing().now());
            const std::size_t dropped = records.size() - kept.size();
            if (dropped > 0) {
                log_(QStringLiteral("Auto-cleared %1 old log entries.").arg(dropped));
                browser::write_messaged_clients_log(path, kept);
            }
            records = std::move(kept);
        }
    } catch (const std::exception& error) {
        log_(QStringLiteral("ERROR: Failed to load messaged clients file: %1")
                 .arg(QString::fromUtf8(error.what())));
        return;
    }

    messaged_clients_table->setRowCount(0);
    std::vector<RowCells> rows;
    rows.reserve(records.size());
    LocalTimeConverter local_time;
    // The file is oldest first; the newest goes on top.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        try {
            rows.push_back(build_row(*record, local_time));
        } catch (const std::exception& error) {
            log_(QStringLiteral("ERROR: Failed to add row to messaged clients table: %1")
                     .arg(QString::fromUtf8(error.what())));
        }
    }
    const std::size_t added = rows.size();
    append_rows(std::move(rows));
    log_(QStringLiteral("DEBUG: Loaded %1 records into Messaged Clients table.").arg(added));
}

// Builds one record by the same rules as a load and sorts it into place; it changes the table
// only, not the file. Exceptions end here as a log line, because Qt does not support them passing
// through signal delivery.
void ClientsLogTab::add_row_to_messaged_clients_table(const nlohmann::ordered_json& record) {
    try {
        LocalTimeConverter local_time;
        std::vector<RowCells> rows;
        rows.push_back(build_row(record, local_time));
        append_rows(std::move(rows));
    } catch (const std::exception& error) {
        log_(QStringLiteral("ERROR: Failed to add row to messaged clients table: %1")
                 .arg(QString::fromUtf8(error.what())));
    }
}

void ClientsLogTab::append_rows(std::vector<RowCells> rows) {
    // With sorting on, the table re-sorts after every cell it is given: fill it with sorting
    // off, and turning it back on sorts once, in the current order, every new row complete.
    messaged_clients_table->setSortingEnabled(false);
    // Row numbers stay fixed while sorting is off. With 3 rows present and 2 to add, the table
    // grows to 5 and the new cells go into rows 3 and 4. Were it sorting, a filled cell could move
    // its row and the next cell would land in another.
    const int first = messaged_clients_table->rowCount();
    messaged_clients_table->setRowCount(first + static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = first + static_cast<int>(i);
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            // setItem hands the cell to the table, which deletes it with its row; until then the
            // raw pointers have no owner.
            messaged_clients_table->setItem(row, column, rows[i][std::size_t(column)]);
        }
    }
    messaged_clients_table->setSortingEnabled(true);
}

// Takes the row number as currently sorted. A row outside the table has no item and gives an empty
// text, unlike the "#" of a record without an address.
QString ClientsLogTab::link_of_row(int row) const {
    const QTableWidgetItem* item = messaged_clients_table->item(row, LINK_COLUMN);
    return item ? item->data(LinkButtonDelegate::URL_ROLE).toString() : QString();
}

void ClientsLogTab::on_link_clicked(const QString& url) {
    // Only web addresses: the file is outside input, and any other scheme could start some
    // other program.
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        open_url(address);
    }
}

void ClientsLogTab::on_clear_log_clicked() {
    const bool confirmed = prompt(
        this, {QMessageBox::Question, QStringLiteral("Clear Log"),
               QStringLiteral("Are you sure you want to permanently clear the client log?")});
    if (!confirmed) {
        return;
    }
    // Emptied before the file is looked for, so rows that came from live records go even when
    // there is no file to delete.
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

void ClientsLogTab::bind_settings(SettingRowList<ClientsLogTab>& rows) {
    rows.choice_box(
        browser::settings::KEY_AUTO_CLEAR_INTERVAL, SaveGroup::Filters,
        [](const ClientsLogTab& tab) { return tab.auto_clear_combo; },
        [](ClientsLogTab& tab, const QString& interval) {
            return tab.set_auto_clear_interval(interval);
        });
    rows.check_box(browser::settings::KEY_ENABLE_AUTO_CLEAR, SaveGroup::Filters,
                   [](const ClientsLogTab& tab) { return tab.enable_auto_clear_check; });
}

}  // namespace ui
