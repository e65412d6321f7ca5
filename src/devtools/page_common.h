#pragma once

// Small helpers shared by the files of the page and its element handles.

#include <QString>

#include <initializer_list>
#include <string>

#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/page.h"

namespace devtools::detail {

// The name of the client's isolated world, where the selector engine lives.
inline constexpr const char* kWorldName = "__devtools_utility_world__";

inline std::string str(const QString& text) {
    return text.toStdString();
}

inline QString qstr(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Runtime.callFunctionOn arguments passed by value.
inline Json call_args(std::initializer_list<Json> values) {
    Json args = Json::array();
    for (const Json& value : values) {
        Json arg = Json::object();
        arg["value"] = value;
        args.push_back(std::move(arg));
    }
    return args;
}

// The document a script ran in went away under it (a navigation): its successor may answer.
inline bool is_context_lost(const std::string& message) {
    return message.find("Cannot find context with specified id") != std::string::npos ||
           message.find("Execution context was destroyed") != std::string::npos ||
           message.find("Inspected target navigated or closed") != std::string::npos ||
           message.find("Cannot find default execution context") != std::string::npos ||
           message.find("No frame for given id found") != std::string::npos;
}

// A script's exception in a Runtime reply becomes Error with its message.
void throw_if_exception(const Json& reply);

}  // namespace devtools::detail
