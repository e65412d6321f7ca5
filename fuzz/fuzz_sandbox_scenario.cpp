// Scenario files of the local marketplace: a file is refused with ScenarioError or read, and
// what was read writes back to JSON that reads again.

#include <string>

#include "fuzz_support.h"
#include "sandbox/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path =
        fuzz::write_scratch(QStringLiteral("scenario.json"), fuzz::bytes(data, size));
    sandbox::Scenario scenario;
    try {
        scenario = sandbox::Scenario::from_file(path.toStdString());
    } catch (const sandbox::ScenarioError&) {
        return 0;
    }
    try {
        (void)sandbox::Scenario::from_json(scenario.to_json());
    } catch (const sandbox::ScenarioError& e) {
        __sanitizer_report_error_summary(e.what());
        fuzz::fail("a scenario that was read does not read back");
    }
    return 0;
}
