// The messaged-client file as the window's clients log reads it when the window opens.

#include "fuzz_support.h"
#include "ui/tabs/clients_log_tab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::widgets_application();
    static ui::ClientsLogTab* tab =
        new ui::ClientsLogTab([](const QString&) {}, fuzz::scratch().path());
    fuzz::write_scratch(QStringLiteral("messaged_clients.json"), fuzz::bytes(data, size));
    tab->load_messaged_clients_from_file();
    return 0;
}
