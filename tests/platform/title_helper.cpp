// A stand-in for a Chromium child process: it rewrites its command line into one space-joined
// string (dropping its last argument, so NUL padding follows), says "ready" and sleeps until
// killed. With "--keep" as the first argument it leaves its command line alone.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    if (!keep && argc > 1) {
        std::string title = argv[0];
        for (int i = 1; i < argc - 1; ++i) {
            title += ' ';
            title += argv[i];
        }
        char* area = argv[0];
        const std::size_t size =
            static_cast<std::size_t>(argv[argc - 1] - argv[0]) + std::strlen(argv[argc - 1]) + 1;
        std::memset(area, 0, size);
        std::memcpy(area, title.data(), title.size());
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
