/*
 * Converts text between UTF-8 and the UTF-16 of the Win32 API, turns error codes into readable
 * errors, owns kernel handles and builds command lines. Error text flows from win_error_text
 * through the error category into std::system_error. A command line is the program token followed
 * by separately quoted arguments, so that the receiving side splits it back into the same list.
 */
#pragma once

// Internal helpers of the Windows implementation: UTF-8 <-> UTF-16, handle ownership and
// command-line quoting.

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

namespace platform::detail {

// The first call measures, the second converts. The explicit length keeps embedded nulls and adds
// no terminator to the count. Empty text returns early because the API treats a length of 0 as an
// error.
inline std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// The system's text for a Win32 error code, in UTF-8.
inline std::string win_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // System messages end in punctuation and a line break: "Access is denied." plus CR LF becomes
    // "Access is denied", ready to embed in a longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return text.empty() ? "Windows error " + std::to_string(error) : narrow(text);
}

// Win32 error codes with the system's own texts; the C runtime's category would read them as
// errno values.
class WinCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int error) const override {
        return win_error_text(static_cast<DWORD>(error));
    }
};

// Error categories are compared by address, so the whole program has to share this one instance.
inline const std::error_category& win_category() {
    static const WinCategory category;
    return category;
}

// what() reads "{what}: {the system's text}".
inline std::system_error win_system_error(DWORD error, const std::string& what) {
    // The cast to int may turn a large code negative; message() casts back to DWORD and recovers
    // the same value.
    return std::system_error(static_cast<int>(error), win_category(), what);
}

// Sole owner of a kernel handle. Null and INVALID_HANDLE_VALUE both count as empty, because
// OpenProcess fails with the former and CreateToolhelp32Snapshot with the latter.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        // Without this test, self-assignment would close the handle and leave it empty.
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_ = nullptr;
};

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back unchanged.
inline std::wstring quote_argument(const std::wstring& argument) {
    // An empty argument needs quotes, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');  // doubled: the closing quote follows
            break;
        }
        // Backslashes are special just before a quote: one backslash and a quote become three
        // backslashes and a quote. Elsewhere, as in C:\my dir, they stay single.
        if (*it == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

// The program is quoted without escapes: Windows reads the first token by quotes alone.
inline std::wstring build_command_line(const std::string& program,
                                       const std::vector<std::string>& arguments) {
    const std::wstring wide_program = widen(program);
    std::wstring line =
        wide_program.find_first_of(L" \t") == std::wstring::npos && !wide_program.empty()
            ? wide_program
            : L"\"" + wide_program + L"\"";
    for (const auto& argument : arguments) {
        line += L' ';
        line += quote_argument(widen(argument));
    }
    return line;
}

}  // namespace platform::detail

#endif  // _WIN32
