// The processed-question file as the runner loads it at every session start (an old address
// array is migrated and written back in the same call).

#include "browser/history_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::write_scratch(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE),
                                             fuzz::bytes(data, size));
    const browser::ProcessedQuestionStore store = browser::load_processed_question_data(path);
    // Every entry's identifier counts as seen, except an empty one.
    for (const auto& item : store.entries.items()) {
        if (!item.key().empty() && !store.contains(QString::fromStdString(item.key()))) {
            fuzz::fail("a loaded entry whose identifier is not among the seen ones");
        }
    }
    // What the next bid does with the loaded store.
    (void)browser::save_processed_question_data(store.entries, path);
    return 0;
}
