// Child process of the history-file crash test: saves the processed-question store to the path
// given as its argument again and again, with content that changes every round, until killed.
// It prints "ready" once the first save is done.

#include <QString>
#include <cstdio>

#include "browser/history_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    for (long round = 0;; ++round) {
        // Large, non-ASCII titles make each write span many blocks.
        const QString id = QString::number(round % 15);
        const QString title = QStringLiteral("Caf\u00e9 \U0001F600 round %1 ")
                                  .arg(round)
                                  .repeated(200 + static_cast<int>(round % 7) * 100);
        data[id.toStdString()] = browser::make_listing_rejection_entry(
            title, QStringLiteral("https://www.quillory.com/questions/q-") + id,
            QStringLiteral("budget_too_low_listing ($1.00 < $10.00)"),
            QStringLiteral("2026-01-01T12:00:%1.000001+00:00")
                .arg(round % 60, 2, 10, QLatin1Char('0')));
        if (!browser::save_processed_question_data(data, path)) {
            return 1;
        }
        if (round == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
