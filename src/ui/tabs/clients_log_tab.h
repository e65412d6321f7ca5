#pragma once

// "Clients Log": the clients the engine has sent a custom message to, read from the profile's
// messaged_clients.json at start-up and grown by live messaged-client events.

#include <QString>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "ui/tabs/log_function.h"
#include "ui/tabs/prompt.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace ui {

template <typename Owner>
class SettingRowList;

// A table cell that sorts by the amount it shows ("$1,234.50"), falling back to text order when
// either side is not a number.
class NumericTableWidgetItem : public QTableWidgetItem {
  public:
    explicit NumericTableWidgetItem(const QString& text = QString(), int type = Type);
    bool operator<(const QTableWidgetItem& other) const override;
    void setData(int role, const QVariant& value) override;

  private:
    // The amount read from the text, kept so that a sort does not read it again per comparison.
    std::optional<double> amount_;
};

// The "Link" column: each cell is drawn as a push button and a click (or Space) on it reports the
// row's address. A painted button instead of a widget per row keeps a long log quick to fill.
class LinkButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    // The item data role that holds a row's address.
    static constexpr int URL_ROLE = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  Q_SIGNALS:
    void link_clicked(const QString& url);

  private:
    QPersistentModelIndex pressed_;
};

class ClientsLogTab : public QWidget {
    Q_OBJECT

  public:
    // `data_path` is the profile directory holding messaged_clients.json.
    ClientsLogTab(LogFunction log, QString data_path, QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<ClientsLogTab>& rows);

    // The file this tab reads and clears.
    QString messaged_clients_file_path() const;

    // Selects the interval with exactly this text; an unknown text leaves the current one and
    // returns false.
    bool set_auto_clear_interval(const QString& interval);
    // Hours of an interval text: its first word, in hours when the text says "hours", else days.
    static std::optional<int> auto_clear_interval_hours(const QString& interval);

    // Fills the table from the file, dropping records past the auto-clear age first when that is
    // ticked. Called once, after the settings file has been applied.
    void load_messaged_clients_from_file();
    // One record of the file or one messaged_client_event, placed in the current sort order.
    void add_row_to_messaged_clients_table(const nlohmann::ordered_json& record);
    // The address of a row's "Link" cell ("#" when its record had none).
    QString link_of_row(int row) const;
    // "Clear Log Now": asks, then empties the table and deletes the file.
    void on_clear_log_clicked();

    QTableWidget* messaged_clients_table = nullptr;
    QComboBox* auto_clear_combo = nullptr;
    QCheckBox* enable_auto_clear_check = nullptr;
    QPushButton* clear_log_button = nullptr;

    PromptFunction prompt = show_message_box;
    // Opens a row's link; by default the system web browser.
    std::function<void(const QUrl&)> open_url;

  private:
    void setup_messaged_clients_tab();
    void on_link_clicked(const QString& url);
    // Appends the built rows with sorting suspended, then sorts once.
    void append_rows(std::vector<std::array<QTableWidgetItem*, 5>> rows);

    LogFunction log_;
    QString data_path_;
};

}  // namespace ui
