// Version texts: whatever parses must print a normal form that parses back to an equal version.

#include "fuzz_support.h"
#include "ui/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::Version version;
    try {
        version = ui::Version::parse(fuzz::text(data, size));
    } catch (const ui::VersionError&) {
        // Refused text is an ordinary outcome and ends this input quietly. An exception of another
        // type is not caught here, so it ends the run as a crash.
        return 0;
    }
    if (version.release.isEmpty()) {
        fuzz::fail("a parsed version without release numbers");
    }
    ui::Version again;
    try {
        again = ui::Version::parse(version.normal_form());
    } catch (const ui::VersionError&) {
        fuzz::fail("a version's normal form does not parse");
    }
    if (!(again == version)) {
        fuzz::fail("a version's normal form parses to another version");
    }
    // Parsed once, by the first input that gets this far. The comparison's result is dropped: it
    // runs only to show that ordering copes with any parsed version.
    static const ui::Version current = ui::Version::parse(QStringLiteral("3.5.8"));
    (void)(version < current);
    return 0;
}
