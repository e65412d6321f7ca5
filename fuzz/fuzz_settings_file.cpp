// The settings file as the window loads it, then what Start builds from it and what closing the
// window writes back (unknown keys included).

#include "window_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::MainWindow& window = fuzz::window();
    QFile file(window.settings_file_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
        fuzz::fail("cannot write the settings file");
    }
    file.close();
    window.load_settings();
    (void)window.get_current_settings();
    window.save_settings();
    return 0;
}
