// The update-info document as the update check judges it once the server has answered 200. A
// document it cannot use is an error the check logs; nothing else may escape.

#include <stdexcept>

#include "window_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::MainWindow& window = fuzz::window();
    try {
        window.handle_update_info(fuzz::bytes(data, size), "application/json; charset=utf-8");
    } catch (const std::exception&) {
    }
    window.forget_mandatory_update();
    return 0;
}
