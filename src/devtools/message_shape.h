#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devtools/errors.h"
#include "devtools/page.h"

namespace devtools::detail {

// Reads of what the browser sent. The browser is outside this program: a field may be missing or
// of another type, and no read here throws a JSON error. A member of a value that is not an
// object reads as missing too.
inline const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<std::string> string_member(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

inline std::optional<std::int64_t> integer_member(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

// The member as text; missing or not a string gives `fallback`.
inline std::string text_or(const Json& object, const char* key, std::string fallback = {}) {
    auto text = string_member(object, key);
    return text ? std::move(*text) : std::move(fallback);
}

inline bool flag_or(const Json& object, const char* key, bool fallback) {
    const Json* value = member(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// An event of the wrong shape. Thrown by an event handler before it changes anything; the
// connection logs it at debug level and drops the message.
class MalformedMessage : public Error {
  public:
    using Error::Error;
};

// A reply of the wrong shape fails the operation that waits for it.
inline Error malformed_reply(std::string_view method, std::string_view problem) {
    std::string text = "Malformed DevTools reply to ";
    text.append(method).append(": ").append(problem);
    return Error(text);
}

// Required members of an event: missing or of another type drops the event.
inline std::string need_string(const Json& object, const char* key, std::string_view event) {
    if (auto text = string_member(object, key)) {
        return std::move(*text);
    }
    std::string problem(event);
    problem.append(": no text \"").append(key).append("\"");
    throw MalformedMessage(problem);
}

inline std::int64_t need_integer(const Json& object, const char* key, std::string_view event) {
    if (auto number = integer_member(object, key)) {
        return *number;
    }
    std::string problem(event);
    problem.append(": no integer \"").append(key).append("\"");
    throw MalformedMessage(problem);
}

inline const Json& need_object(const Json& object, const char* key, std::string_view event) {
    const Json* value = member(object, key);
    if (value && value->is_object()) {
        return *value;
    }
    std::string problem(event);
    problem.append(": no object \"").append(key).append("\"");
    throw MalformedMessage(problem);
}

// The same checks for a reply: they fail the waiting operation with devtools::Error.
inline const Json& reply_object(const Json& reply, const char* key, std::string_view method) {
    const Json* value = member(reply, key);
    if (value && value->is_object()) {
        return *value;
    }
    throw malformed_reply(method, std::string("no object \"") + key + "\"");
}

inline const Json& reply_array(const Json& reply, const char* key, std::string_view method) {
    const Json* value = member(reply, key);
    if (value && value->is_array()) {
        return *value;
    }
    throw malformed_reply(method, std::string("no list \"") + key + "\"");
}

inline std::string reply_string(const Json& reply, const char* key, std::string_view method) {
    if (auto text = string_member(reply, key)) {
        return std::move(*text);
    }
    throw malformed_reply(method, std::string("no text \"") + key + "\"");
}

inline std::int64_t reply_integer(const Json& reply, const char* key, std::string_view method) {
    if (auto number = integer_member(reply, key)) {
        return *number;
    }
    throw malformed_reply(method, std::string("no integer \"") + key + "\"");
}

// Where the client writes what it drops; nothing until set (the engine points it at its log).
void debug_log(const std::string& message);

}  // namespace devtools::detail
