// Binds a call's JSON arguments to a command's typed parameters, in table order.
#pragma once
#include <string_view>

#include "dispatch/command.hpp"

namespace lf {

// "invalid args `<key>` for command `<name>`: <reason>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Binds every parameter of `spec`; the first failure is the answer's text.
// `bytes_payload` marks a call that carried raw bytes instead of JSON arguments.
Result<Args> bind_args(const CommandSpec& spec, const Json& args, bool bytes_payload);

// One value of one kind (`check` for a `Json` one); the error is the reason part of the
// invalid-args text.
Result<ArgValue> bind_value(Kind kind, const Json& v, JsonCheck check = nullptr);

}  // namespace lf
