/*
 * Lists, inspects, kills and starts processes through the Win32 API. Ids from callers are
 * range-checked first; open_process then requests the access rights the task needs and returns an
 * owning handle plus the error code. Command lines come from a native query into a raw buffer and
 * are split into UTF-8 arguments. Listing walks a snapshot of the process table and tolerates
 * processes it cannot open, whereas the name and argument queries throw. A process counts as the
 * same user's when the SID text of its token equals this program's.
 */
#ifdef _WIN32

#include "platform/win_detail.h"
// after windows.h
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>

#include "platform/process.h"

namespace platform {
namespace {

using detail::Handle;
using detail::narrow;
using detail::widen;

// Sorts Win32 codes into the classes callers can branch on; for a code that ends up as other, the
// exact cause survives in the message text.
ProcessErrc errc_from_win(DWORD error) {
    switch (error) {
        case ERROR_INVALID_PARAMETER:  // OpenProcess on an id that names no process
            return ProcessErrc::no_such_process;
        case ERROR_ACCESS_DENIED:
            return ProcessErrc::access_denied;
        default:
            return ProcessErrc::other;
    }
}

ProcessError error_from_win(DWORD error, const std::string& what, Pid pid) {
    return ProcessError(errc_from_win(error), what + " of process " + std::to_string(pid) + ": " +
                                                  detail::win_error_text(error));
}

// Windows process ids have 32 bits. open_process narrows the id with a cast, so without this check
// 4294967300 would be cut to 4 and address an unrelated process.
bool plausible_pid(Pid pid) {
    return pid >= 0 && pid <= 0xFFFFFFFFLL;
}

ProcessError no_such_pid(Pid pid) {
    return ProcessError(ProcessErrc::no_such_process,
                        "No process can have the id " + std::to_string(pid));
}

// Expects an id that passed plausible_pid or came from the system. The error is fetched straight
// after OpenProcess, before another call can replace it.
Handle open_process(Pid pid, DWORD access, DWORD& error) {
    Handle handle(OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
    error = handle ? ERROR_SUCCESS : GetLastError();
    return handle;
}

std::string base_name(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> split_command_line(const std::wstring& line) {
    std::vector<std::string> arguments;
    // CommandLineToArgvW answers an empty line with this program's own path.
    if (line.find_first_not_of(L" \t") == std::wstring::npos) {
        return arguments;
    }
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    if (argv == nullptr) {
        arguments.push_back(narrow(line));
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(narrow(argv[i]));
    }
    LocalFree(argv);
    return arguments;
}

// The command line of another process through NtQueryInformationProcess's
// ProcessCommandLineInformation (Windows 8.1 and later); needs only limited query rights.
DWORD read_command_line(Pid pid, std::vector<std::string>& arguments) {
    using QueryFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    constexpr int process_command_line_information = 60;
    constexpr LONG status_info_length_mismatch = static_cast<LONG>(0xC0000004L);
    static const auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (query == nullptr) {
        return ERROR_NOT_SUPPORTED;
    }
    DWORD error = ERROR_SUCCESS;
    Handle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION, error);
    if (!process) {
        return error;
    }
    ULONG size = 0;
    // Sent without a buffer to learn the size: the expected answer is a length mismatch, with the
    // needed byte count in size.
    LONG status = query(process.get(), process_command_line_information, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> buffer;
    // Each round allocates the size last reported and asks again, since the needed size may have
    // changed. Four rounds bound the loop; a mismatch that persists is negative and is returned as
    // an error below.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (status != status_info_length_mismatch && status < 0 && size == 0) {
            return RtlNtStatusToDosError(status);
        }
        buffer = std::make_unique<unsigned char[]>(size);
        status = query(process.get(), process_command_line_information, buffer.get(), size, &size);
        if (status != status_info_length_mismatch) {
            break;
        }
    }
    if (status < 0) {
        return RtlNtStatusToDosError(status);
    }
    // The buffer starts with a UNICODE_STRING that points at the characters. Length counts bytes,
    // so 24 bytes make 12 wchar_t. The text is copied before the buffer is freed.
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.get());
    arguments = split_command_line(std::wstring(text->Buffer, text->Length / sizeof(wchar_t)));
    return ERROR_SUCCESS;
}

// The user a process runs as, as a SID in text form; empty when it cannot be read.
std::wstring token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) {
        return {};
    }
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) {
        return {};
    }
    // The SID lies inside buffer, so buffer has to live until the conversion to text is done.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) {
        return {};
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// This program's own SID is read once and kept. If it is empty the answer is false, because
// another unreadable token would be empty too and compare as equal.
bool runs_as_current_user(Pid pid) {
    static const std::wstring self = token_user(GetCurrentProcess());
    if (self.empty()) {
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    Handle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION, error);
    return process && token_user(process.get()) == self;
}

}  // namespace

// A process can end between the snapshot and the reading of its details; it stays in the list with
// whatever could be read.
std::vector<ProcessInfo> list_processes() {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        const DWORD error = GetLastError();
        throw ProcessError(ProcessErrc::other,
                           "Cannot read the process table: " + detail::win_error_text(error));
    }
    std::vector<ProcessInfo> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        const DWORD error = GetLastError();
        throw ProcessError(ProcessErrc::other,
                           "Cannot read the process table: " + detail::win_error_text(error));
    }
    do {
        ProcessInfo info;
        info.pid = entry.th32ProcessID;
        info.name = narrow(entry.szExeFile);
        read_command_line(info.pid, info.arguments);  // stays empty when it cannot be read
        info.same_user = runs_as_current_user(info.pid);
        processes.push_back(std::move(info));
    } while (Process32NextW(snapshot.get(), &entry));
    return processes;
}

std::string process_name(Pid pid) {
    if (!plausible_pid(pid)) {
        throw no_such_pid(pid);
    }
    DWORD error = ERROR_SUCCESS;
    Handle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION, error);
    if (!process) {
        throw error_from_win(error, "Cannot read the name", pid);
    }
    // The buffer doubles while it is too small: 260, 520 and so on up to 33280, where the 32768
    // bound stops further growth.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
            path.resize(size);
            return base_name(path);
        }
        error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) {
            throw error_from_win(error, "Cannot read the name", pid);
        }
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> process_arguments(Pid pid) {
    if (!plausible_pid(pid)) {
        throw no_such_pid(pid);
    }
    std::vector<std::string> arguments;
    if (const DWORD error = read_command_line(pid, arguments); error != ERROR_SUCCESS) {
        throw error_from_win(error, "Cannot read the command line", pid);
    }
    return arguments;
}

// Id 0 is the system idle process and counts as not alive. SYNCHRONIZE is requested because the
// wait needs it; a timeout of 0 just samples the state.
bool is_process_alive(Pid pid) noexcept {
    if (!plausible_pid(pid) || pid == 0) {
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    Handle process = open_process(pid, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, error);
    // An ended process whose handles are still held elsewhere stays openable: its handle is
    // signalled then, which is the Windows form of a zombie.
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The process ends with exit code 1 and cannot clean up. TerminateProcess returns before it is
// fully gone, so is_process_alive can still answer true briefly.
void kill_process(Pid pid) {
    if (!plausible_pid(pid) || pid == 0) {
        throw no_such_pid(pid);
    }
    DWORD error = ERROR_SUCCESS;
    Handle process = open_process(pid, PROCESS_TERMINATE, error);
    if (!process) {
        throw error_from_win(error, "Cannot kill", pid);
    }
    if (!TerminateProcess(process.get(), 1)) {
        throw error_from_win(GetLastError(), "Cannot kill", pid);
    }
}

Pid current_process_id() noexcept {
    return GetCurrentProcessId();
}

bool running_as_root() noexcept {
    return false;
}

Pid start_detached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& working_directory) {
    // Kept mutable because CreateProcessW may write into the command line it is given.
    std::wstring command_line = detail::build_command_line(program, arguments);
    const std::wstring directory = widen(working_directory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    // Without an application name, Windows takes the program from the command line's first token.
    // A null directory makes the child inherit the current one.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }
    // Closing these handles does not end the child. Once it has exited, its id can be reused.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

}  // namespace platform

#endif  // _WIN32
