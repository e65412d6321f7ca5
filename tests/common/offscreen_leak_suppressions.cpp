// Qt 5.15's offscreen platform plugin never frees its screen objects (a bare QApplication on
// QT_QPA_PLATFORM=offscreen reports them). Leak checking stays on for everything else.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n";
}
