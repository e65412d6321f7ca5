// The processed-question load as the file grows: the engine's load (parse, store, identifier set)
// side by side with the JSON library's own ordered parser, which searches every key of an object
// linearly; then one new record and one save of the whole store (pruned to 10 entries), as the
// batch does after every question. Prints seconds and microseconds per entry; asserts nothing.
// The library's parser is only run up to 40 000 entries: its cost grows with the square of the
// size.
//
//   bench_history_load [entries ...]        (default: 10000 40000 310000)

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "async/pacing.h"
#include "browser/history_files.h"

namespace {

// Inclusive: a size of exactly 40000 still runs the library's parser, and any larger one shows "-"
// in both library columns.
constexpr int LIBRARY_PARSER_LIMIT = 40000;

// Builds the file's text in memory, outside any timed section. Entries are appended straight to
// the vector beneath the ordered object, because inserting by key would search all earlier keys
// each time and make the set-up quadratic too. Skipping that search is sound only while the ids
// are unique, which the running number ensures.
QByteArray processed_file(int entries) {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    auto& object = data.get_ref<nlohmann::ordered_json::object_t&>();
    object.reserve(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const QString id = QStringLiteral("help-with-question-%1").arg(i);
        // Minute and second come from i and wrap after 3600 entries, while the fraction is i
        // itself: i = 3725 gives 12:02:05.003725. The stamps thus stay distinct up to a million
        // entries, though not in ascending order.
        object.emplace_back(id.toStdString(),
                            browser::make_processed_entry(
                                QStringLiteral("Question %1 about linear algebra").arg(i),
                                QStringLiteral("https://www.quillory.com/questions/") + id,
                                QStringLiteral("bid_successful"),
                                QStringLiteral("2026-01-01T12:%1:%2.%3+00:00")
                                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 1000000, 6, 10, QLatin1Char('0')),
                                true, false, false, QStringLiteral("not_attempted")));
    }
    return QByteArray::fromStdString(data.dump(4, ' ', true));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {10000, 40000, 310000};
    }
    // Stays in force until main returns, so each load and save below runs under the same fake
    // pacing.
    async::FakePacing clock;
    const async::PacingOverride use(clock);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("%10s %10s %12s %14s %16s %14s %14s\n", "entries", "file MB", "load s",
                "load us/entry", "library parse s", "lib us/entry", "record+save s");
    for (const int entries : sizes) {
        const QByteArray bytes = processed_file(entries);
        // One file per size, so the pruned save at the end of a round leaves the other sizes'
        // input alone. A size given twice truncates and rewrites its file.
        const QString path = dir.filePath(QStringLiteral("processed_%1.json").arg(entries));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Flushes Qt's write buffer; the load opens the file by path and could otherwise find it
        // incomplete.
        file.close();

        QElapsedTimer timer;
        timer.start();
        auto store = browser::load_processed_question_data(path);
        const double load = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // A load that dropped or merged entries would look faster than it is, so a wrong count
        // ends the run without a row.
        if (store.seen_ids.size() != entries) {
            std::fprintf(stderr, "loaded %d of %d entries\n", store.seen_ids.size(), entries);
            return 1;
        }

        // Kept as text because the columns hold either a number or the dash.
        std::string library = "-";
        std::string library_per_entry = "-";
        if (entries <= LIBRARY_PARSER_LIMIT) {
            timer.restart();
            // Parses the bytes already in memory, so this figure has no file reading in it, unlike
            // the load's.
            const auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
            const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            if (parsed.size() != static_cast<size_t>(entries)) {
                return 1;
            }
            library = std::to_string(seconds);
            library_per_entry = std::to_string(seconds * 1e6 / entries);
        }
        // The time covers building the entry, recording it and saving. The id is not among the
        // generated ones, so the store grows by one, and its stamp is a day later than theirs.
        timer.restart();
        store.record(QStringLiteral("one-more"),
                     browser::make_listing_rejection_entry(
                         QStringLiteral("One more"), QStringLiteral("/questions/one-more"),
                         QStringLiteral("budget_too_low_listing ($1.00 < $10.00)"),
                         QStringLiteral("2026-01-02T00:00:00+00:00")));
        if (!browser::save_processed_question_data(store.entries, path)) {
            return 1;
        }
        const double save = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        std::printf("%10d %10.1f %12.3f %14.2f %16s %14s %14.3f\n", entries, bytes.size() / 1e6,
                    load, load * 1e6 / entries, library.c_str(), library_per_entry.c_str(), save);
        // Shows each finished row at once even when the output is redirected, as larger sizes can
        // take long.
        std::fflush(stdout);
    }
    return 0;
}
