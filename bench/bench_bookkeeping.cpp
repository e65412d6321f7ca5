// The processed-question bookkeeping per question as the batch does it (one record into the
// engine's store and one save of the file, pruned to the 10 newest) with 10, 1 000, 10 000 and
// 100 000 questions already stored. Prints "RESULT growth_N ours ms_per_question"; asserts
// nothing.
//
//   bench_bookkeeping [QUESTIONS]      (default 40 questions timed at each size)
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "browser/history_files.h"

namespace {

browser::HistoryRecord entry(int i, int minute) {
    const QString id = QStringLiteral("help-with-question-%1").arg(i);
    return browser::make_processed_entry(QStringLiteral("Question %1 about linear algebra").arg(i),
                                         QStringLiteral("https://www.quillory.com/questions/") + id,
                                         QStringLiteral("bid_successful"),
                                         QStringLiteral("2026-01-01T%1:%2:%3.%4+00:00")
                                             .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
                                             .arg(minute % 60, 2, 10, QLatin1Char('0'))
                                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                                             .arg(i % 1000000, 6, 10, QLatin1Char('0')),
                                         true, false, false, QStringLiteral("not_attempted"));
}

}  // namespace

int main(int argc, char** argv) {
    const int questions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE));
    for (const int stored : {10, 1000, 10000, 100000}) {
        browser::ProcessedQuestionStore store;
        for (int i = 0; i < stored; ++i) {
            store.record(QStringLiteral("old-%1").arg(i), entry(i, i / 1000));
        }
        QElapsedTimer clock;
        clock.start();
        for (int q = 0; q < questions; ++q) {
            const int i = stored + q;
            store.record(QStringLiteral("new-%1").arg(i), entry(i, 600 + q));
            browser::save_processed_question_data(store, path);
        }
        std::printf("RESULT growth_%d ours %.4f\n", stored,
                    static_cast<double>(clock.nsecsElapsed()) / 1e6 / questions);
        std::fflush(stdout);
    }
    return 0;
}
