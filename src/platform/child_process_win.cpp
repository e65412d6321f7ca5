#ifdef _WIN32

#include <utility>

#include "platform/child_process.h"
#include "platform/runtime_descriptors.h"
#include "platform/win_detail.h"

namespace platform {
namespace {

using detail::Handle;
using detail::widen;

Handle open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    // Others may read (and delete) the log while the child writes it.
    return Handle(CreateFileW(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One job for every child of this process, closed only by the system when this process ends,
// however it ends: the kill-on-close limit then ends the children and everything they started
// (the browser's own helpers). Never closed by us on purpose. Null when it cannot be made.
HANDLE children_job() {
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created == nullptr) {
            return HANDLE{nullptr};
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(created);
            return HANDLE{nullptr};
        }
        return created;
    }();
    return job;
}

// A pipe whose one end the child inherits; our end stays ours alone.
struct ChildPipe {
    Handle child_end;
    Handle our_end;
};

ChildPipe make_child_pipe(bool child_reads, const std::string& program) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &security, 0)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }
    ChildPipe pipe{Handle(child_reads ? read : write), Handle(child_reads ? write : read)};
    if (!SetHandleInformation(pipe.our_end.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }
    return pipe;
}

}  // namespace

ChildProcess ChildProcess::start(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& output_file,
                                 const std::string& working_directory, ChildPipes* pipes) {
    Handle output = open_inheritable(widen(output_file), GENERIC_WRITE, CREATE_ALWAYS);
    if (!output) {
        throw detail::win_system_error(GetLastError(),
                                       "Cannot open the output file '" + output_file + "'");
    }
    Handle input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    if (!input) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }

    ChildPipe requests;
    ChildPipe replies;
    std::vector<unsigned char> descriptors;
    // Only these handles are passed on, whatever else of ours is inheritable.
    std::vector<HANDLE> inherited{input.get(), output.get()};
    if (pipes != nullptr) {
        requests = make_child_pipe(true, program);
        replies = make_child_pipe(false, program);
        inherited.push_back(requests.child_end.get());
        inherited.push_back(replies.child_end.get());
        // Descriptors 0 to 2 repeat the standard handles; 3 and 4 are the two pipes.
        std::vector<std::uintptr_t> handles;
        for (HANDLE handle : {input.get(), output.get(), output.get(), requests.child_end.get(),
                              replies.child_end.get()}) {
            handles.push_back(reinterpret_cast<std::uintptr_t>(handle));
        }
        descriptors = detail::runtime_descriptor_block(handles, 3);
    }
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } guard{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = attributes;
    if (!descriptors.empty()) {
        startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
        startup.StartupInfo.lpReserved2 = descriptors.data();
    }

    std::wstring command_line = detail::build_command_line(program, arguments);
    const std::wstring directory = widen(working_directory);
    // CREATE_NO_WINDOW: a console program started from the window must not pop up a console.
    // Suspended until it is in the job, so nothing it starts can escape the job.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                        CREATE_NO_WINDOW | CREATE_SUSPENDED;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                        &info)) {
        throw detail::win_system_error(GetLastError(), "Cannot start '" + program + "'");
    }
    Handle thread(info.hThread);
    // Where no job can be had (a job of ours that forbids nesting), the child still runs: the
    // clean-up before the next launch then ends what it leaves behind.
    if (const HANDLE job = children_job(); job != nullptr) {
        AssignProcessToJobObject(job, info.hProcess);
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
        throw detail::win_system_error(error, "Cannot start '" + program + "'");
    }
    if (pipes != nullptr) {
        pipes->requests = PipeEnd(reinterpret_cast<NativeHandle>(requests.our_end.release()));
        pipes->replies = PipeEnd(reinterpret_cast<NativeHandle>(replies.our_end.release()));
    }
    ChildProcess child;
    child.pid_ = info.dwProcessId;
    child.handle_ = info.hProcess;
    return child;
}

void ChildProcess::reset() noexcept {
    if (handle_ != nullptr) {
        if (!exited_) {
            kill();
            wait_for_exit(-1);
        }
        CloseHandle(static_cast<HANDLE>(handle_));
    }
    handle_ = nullptr;
    pid_ = 0;
    exited_ = false;
    exit_code_ = 0;
}

bool ChildProcess::has_exited() {
    return wait_for_exit(0);
}

std::optional<int> ChildProcess::exit_code() {
    if (handle_ != nullptr && has_exited()) {
        return exit_code_;
    }
    return std::nullopt;
}

void ChildProcess::kill() {
    // The handle keeps the process object, so the id cannot have gone to another process.
    if (handle_ != nullptr && !exited_) {
        TerminateProcess(static_cast<HANDLE>(handle_), 1);
    }
}

bool ChildProcess::wait_for_exit(int timeout_ms) {
    if (handle_ == nullptr || exited_) {
        return true;
    }
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), wait) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    exited_ = true;
    exit_code_ =
        GetExitCodeProcess(static_cast<HANDLE>(handle_), &code) ? static_cast<int>(code) : -1;
    return true;
}

}  // namespace platform

#endif  // _WIN32
