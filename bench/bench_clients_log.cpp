// The clients log tab's start-up cost as the log grows: reading messaged_clients.json into the
// table (parse, build, one sort), the first paint of the tab, and one sort by the amount column.
// For the smallest sizes it also fills the table the slow way, row by row with sorting on and a
// button widget per row, for comparison. Prints milliseconds; asserts nothing.
//
//   QT_QPA_PLATFORM=offscreen bench_clients_log [records ...]     (default: 500 2000 50000)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "async/pacing.h"
#include "ui/tabs/clients_log_tab.h"

namespace {

using Json = nlohmann::ordered_json;

Json records(int count) {
    Json list = Json::array();
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QString stamp = start.addSecs(qint64(i) * 37)
                                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000+00:00"));
        list.push_back(
            {{"timestamp", stamp.toStdString()},
             {"client_name", "Client " + std::to_string(i % 977)},
             {"question_title", "Question number " + std::to_string(i) +
                                    " about the eigenvalues of a symmetric matrix"},
             {"amount", double((i * 7919) % 20000) / 100.0},
             {"url", "https://www.quillory.com/question/" + std::to_string(100000 + i)}});
    }
    return list;
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The old fill: one row at a time, sorting turned back on after each (which re-sorts), and a
// button widget per row; then the first paint.
double row_by_row(ui::ClientsLogTab& tab, const Json& list) {
    QTableWidget* table = tab.messaged_clients_table;
    table->setRowCount(0);
    QElapsedTimer timer;
    timer.start();
    for (auto record = list.rbegin(); record != list.rend(); ++record) {
        table->setSortingEnabled(false);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0,
                       new QTableWidgetItem(QString::fromStdString((*record)["timestamp"])));
        table->setItem(row, 1,
                       new QTableWidgetItem(QString::fromStdString((*record)["client_name"])));
        table->setItem(row, 2,
                       new QTableWidgetItem(QString::fromStdString((*record)["question_title"])));
        table->setItem(row, 3,
                       new ui::NumericTableWidgetItem(QStringLiteral("$%1").arg(
                           (*record)["amount"].get<double>(), 0, 'f', 2)));
        table->setItem(row, 4, new QTableWidgetItem);
        table->setCellWidget(row, 4, new QPushButton(QStringLiteral("Link")));
        table->setSortingEnabled(true);
    }
    tab.grab();
    return ms_since(timer);
}

void measure(int count) {
    QTemporaryDir dir;
    const Json list = records(count);
    const std::string text = list.dump(4, ' ', true);
    {
        QFile file(dir.filePath(QStringLiteral("messaged_clients.json")));
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), qint64(text.size()));
    }

    int lines = 0;
    ui::ClientsLogTab tab([&lines](const QString&) { ++lines; }, dir.path());
    tab.resize(1000, 700);
    tab.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    tab.load_messaged_clients_from_file();
    const double load_ms = ms_since(timer);
    timer.restart();
    tab.grab();
    const double paint_ms = ms_since(timer);

    timer.restart();
    tab.messaged_clients_table->sortByColumn(3, Qt::AscendingOrder);
    tab.grab();
    const double sort_ms = ms_since(timer);

    std::fprintf(stderr,
                 "%6d records (%5.1f MB): load %8.1f ms, first paint %6.1f ms, load+paint %8.1f "
                 "ms, sort by amount %7.1f ms, rows %d\n",
                 count, double(text.size()) / 1e6, load_ms, paint_ms, load_ms + paint_ms, sort_ms,
                 tab.messaged_clients_table->rowCount());
    if (count <= 500) {
        std::fprintf(
            stderr,
            "%6d records: row by row with sorting on and a widget per row, load+paint %8.1f ms\n",
            count, row_by_row(tab, list));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Auto-clear is off; the fixed clock only keeps the figures independent of the date.
    async::FakePacing pacing(QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC));
    async::PacingOverride pacing_override(pacing);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    if (sizes.isEmpty()) {
        sizes = {500, 2000, 50000};
    }
    for (int count : sizes) {
        measure(count);
    }
    return 0;
}
