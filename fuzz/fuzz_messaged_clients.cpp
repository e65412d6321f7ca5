// The messaged-client file as the engine appends to it after a message: whatever the file holds,
// the append either stores the record or leaves the file as it was.

#include "browser/history_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray before = fuzz::bytes(data, size);
    const QString path =
        fuzz::write_scratch(QString::fromLatin1(browser::MESSAGED_CLIENTS_FILE), before);
    const browser::HistoryRecord record = browser::make_messaged_client_record(
        QStringLiteral("2025-03-01T14:05:09.123000+00:00"), QStringLiteral("Jane Doe"),
        QStringLiteral("Solve a quadratic"), 40.0,
        QStringLiteral("https://www.quillory.com/questions/solve-a-quadratic-12345"));
    if (!browser::save_messaged_client_data(record, path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != before) {
            fuzz::fail("a refused append changed the file");
        }
    }
    return 0;
}
