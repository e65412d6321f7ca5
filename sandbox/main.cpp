// quillory-sandbox: serves a scenario of the local marketplace until interrupted.
//
//   quillory-sandbox [--port N] [--scenario FILE] [--feed SECONDS] [--record FILE]
//
// Prints "Sandbox marketplace listening on http://127.0.0.1:PORT" once it accepts connections.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "sandbox/server.h"

namespace {

// Written by the signal handler and read by the loop in main. The standard guarantees that a
// handler may assign to this type.
volatile std::sig_atomic_t g_stop = 0;

// Does no more than set the flag, because very little may be called inside a signal handler; main
// does the shutdown itself.
void on_signal(int) {
    g_stop = 1;
}

void usage(std::ostream& out) {
    out << "Usage: quillory-sandbox [--port N] [--scenario FILE] [--feed SECONDS] [--record FILE]\n"
           "  --port N         port on 127.0.0.1 (default 0: a free port)\n"
           "  --scenario FILE  scenario JSON (default: the built-in questions, account "
           "tutor/secret)\n"
           "  --feed SECONDS   add a new question every SECONDS seconds\n"
           "  --record FILE    write the record of actions there as JSON on exit\n";
}

// Written whole through a temporary file, so an interrupted write never leaves half a record.
bool write_atomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // The flush is tested here because the stream's destructor would swallow a late write
        // error. On failure the file at path stays as it was.
        if (!out || !(out << text) || !out.flush()) {
            return false;
        }
    }
    std::error_code error;
    // The block above has closed the stream, so a complete file is renamed. The temporary file
    // sits beside path, which keeps the rename within one directory, and the error_code form
    // reports failure instead of throwing.
    std::filesystem::rename(temp, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 0;
    std::string scenario_path;
    std::string record_path;
    double feed_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Fetches the option's value and moves i past it, so that the loop does not read the value
        // as an option. For "--port 8080" i goes from 1 to 2 and the loop goes on at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "quillory-sandbox: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (arg == "--port") {
                port = std::stol(value());
            } else if (arg == "--scenario") {
                scenario_path = value();
            } else if (arg == "--feed") {
                feed_seconds = std::stod(value());
            } else if (arg == "--record") {
                record_path = value();
            } else if (arg == "--help" || arg == "-h") {
                usage(std::cout);
                return 0;
            } else {
                std::cerr << "quillory-sandbox: unknown option " << arg << "\n";
                usage(std::cerr);
                return 2;
            }
        } catch (const std::logic_error&) {
            // std::invalid_argument and std::out_of_range, which std::stol and std::stod throw,
            // both derive from std::logic_error.
            std::cerr << "quillory-sandbox: " << arg << " needs a number\n";
            return 2;
        }
    }
    // Must come before the cast to 16 bits below: 65536 would wrap to 0 there and ask for a free
    // port.
    if (port < 0 || port > 65535) {
        std::cerr << "quillory-sandbox: --port must be 0 to 65535\n";
        return 2;
    }

    sandbox::Scenario scenario;
    try {
        if (scenario_path.empty()) {
            scenario.name = "built-in";
            scenario.questions = sandbox::builtin_questions();
        } else {
            scenario = sandbox::Scenario::from_file(scenario_path);
        }
    } catch (const sandbox::ScenarioError& e) {
        // Status 1 means a failure after the command line was accepted; mistakes in the command
        // line give 2.
        std::cerr << "quillory-sandbox: " << e.what() << "\n";
        return 1;
    }

    sandbox::Server server(std::move(scenario));
    try {
        server.start(static_cast<std::uint16_t>(port));
    } catch (const std::exception& e) {
        std::cerr << "quillory-sandbox: " << e.what() << "\n";
        return 1;
    }
    // The default of 0 leaves the feed off. A value of 0.5 becomes 500 ms.
    if (feed_seconds > 0) {
        server.start_feed(std::chrono::milliseconds(static_cast<long long>(feed_seconds * 1000)));
    }
    // Installed before the address is printed, so a caller that waits for that line can already
    // interrupt the program and still get its record. std::endl flushes the line, which matters
    // when the output is a pipe.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::cout << "Sandbox marketplace listening on " << server.address() << std::endl;
    // The handler only sets a flag, so the loop polls it and notices a signal within about 100 ms.
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.stop();
    if (!record_path.empty() && !write_atomically(record_path, server.record().to_json().dump(4))) {
        std::cerr << "quillory-sandbox: cannot write " << record_path << "\n";
        return 1;
    }
    return 0;
}
