// A program that starts one child (its arguments: the program and the child's arguments), prints
// the child's pid and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: qbb_child_owner OUTPUT PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const std::vector<std::string> arguments(argv + 3, argv + argc);
    auto child = platform::ChildProcess::start(argv[2], arguments, argv[1]);
    std::printf("%lld\n", static_cast<long long>(child.pid()));
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
