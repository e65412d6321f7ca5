// The main of a folder's group test binary: `<binary> <entry> <name> [QtTest arguments]` runs the
// entry registered by the test file <entry>.cpp, as the program <name> (the name the test had as
// a binary of its own, so its settings and standard folders stay its own). Without arguments it
// lists the entries.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/test_main.h"

namespace {

std::map<std::string, qbb_test::EntryMain>& entries() {
    static std::map<std::string, qbb_test::EntryMain> registered;
    return registered;
}

std::string stem(const char* file) {
    std::string name = file;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (const auto dot = name.find('.'); dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

}  // namespace

bool qbb_test::register_entry(const char* file, EntryMain run) {
    const auto [it, added] = entries().emplace(stem(file), run);
    if (!added) {
        // Two files of one stem in one binary: refuse to start rather than run the wrong one.
        std::fprintf(stderr, "test entry '%s' registered twice\n", it->first.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <entry> <name> [test arguments]\nentries:\n", argv[0]);
        for (const auto& [name, run] : entries()) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    const auto found = entries().find(argv[1]);
    if (found == entries().end()) {
        std::fprintf(stderr, "%s: no test entry '%s'\n", argv[0], argv[1]);
        return 2;
    }
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    // The entry sees the arguments a binary of its own would have seen.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 3, argv + argc);
    args.push_back(nullptr);
    return found->second(static_cast<int>(args.size() - 1), args.data());
}
