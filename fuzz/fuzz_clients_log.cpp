// The messaged-client file as the window's clients log reads it when the window opens.

#include "fuzz_support.h"
#include "ui/tabs/clients_log_tab.h"

namespace {
ui::ClientsLogTab* tab = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::widgets_application();
    tab = new ui::ClientsLogTab([](const QString&) {}, fuzz::scratch().path());
    // One load of a real record, so that the table's first rows are drawn before the first input.
    fuzz::write_scratch(QStringLiteral("messaged_clients.json"),
                        R"([{"timestamp": "2025-03-01T14:05:09+00:00", "client_name": "Maria Lopez",
                            "question_title": "Solve a quadratic", "amount": 40.0,
                            "url": "https://www.quillory.com/questions/solve-a-quadratic-12345"}])");
    tab->load_messaged_clients_from_file();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch(QStringLiteral("messaged_clients.json"), fuzz::bytes(data, size));
    tab->load_messaged_clients_from_file();
    return 0;
}
