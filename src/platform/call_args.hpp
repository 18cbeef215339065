// Reading a platform call's JSON arguments, with the same invalid-args texts as the core's commands.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::platform {

class CallArgs {
 public:
  CallArgs(const Json& args, std::string command) : args_(args), command_(std::move(command)) {}

  const std::string& command() const { return command_; }
  const Json& raw() const { return args_; }

  // A required text; missing or mistyped answers the invalid-args text.
  Result<std::string> text(std::string_view key) const;
  // An optional text: absent or null gives `fallback`.
  Result<std::string> opt_text(std::string_view key, std::string fallback = {}) const;
  Result<bool> opt_bool(std::string_view key, bool fallback) const;
  Result<uint64_t> u64(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // A required path (or list of paths): a text holding a NUL byte is refused.
  Result<std::string> path(std::string_view key) const;
  Result<std::vector<std::string>> paths(std::string_view key) const;
  // A member object ("options"); absent or null gives an empty object.
  Result<CallArgs> object(std::string_view key) const;
  // The member itself; null when absent.
  Json value(std::string_view key) const;
  bool has(std::string_view key) const;

  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;
  Json args_;
  std::string command_;
};

// Bytes from a JSON array of numbers 0-255, an object {"base64": standard Base64 text}, or a text
// taken as its UTF-8 bytes.
Result<std::string> bytes_arg(const CallArgs& a, std::string_view key);

}  // namespace lf::platform
