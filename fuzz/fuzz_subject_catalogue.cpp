// The subject catalogue file: every load ends with a catalogue, never an empty one.

#include "fuzz_support.h"
#include "ui/tabs/subject_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::write_scratch(QString::fromLatin1(ui::SUBJECT_CATALOGUE_FILE),
                                             fuzz::bytes(data, size));
    const ui::SubjectCatalogue catalogue = ui::load_subjects_from_json(path, [](const QString&) {});
    if (catalogue.subjects_data.isEmpty()) {
        fuzz::fail("a catalogue load left no entry");
    }
    (void)catalogue.names();
    return 0;
}
