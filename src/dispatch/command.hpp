// A command of the table: its name, mode, parameters in binding order and body.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf {

class App;

enum class Mode {
  Sync,      // runs on the delivering thread and answers before dispatch returns
  Task,      // runs as a detached task on a worker thread
  TaskPool,  // binds in a task, then the body runs as one job on the blocking pool
};

// `Json` keeps the value as sent: the command reads its own types (an asset, say), so the
// dispatcher knows none of them.
// Path and PathList bind like Text and TextList but refuse a NUL byte, which would cut the
// path short at every system call.
enum class Kind { Text, Path, Bool, U16, I32, U64, F64, OptI64, OptBool, TextList, PathList, I32List, Json };

// A command's own check of a `Json` parameter, run in binding order; its error is the reason
// in the invalid-args text.
using JsonCheck = Status (*)(const Json&);

struct Param {
  std::string_view key;
  Kind kind;
  JsonCheck check = nullptr;
};

// The bytes envelope_text adds around a value_text answer: {"ok":true,"value":...}.
inline constexpr size_t kEnvelopeRoom = 20;

// What the page gets back: a JSON value, or an error text with, for a few commands, what was
// done before the failure (`value`, null when none).
struct Answer {
  bool ok = true;
  Json value;
  std::string error;
  // The value already written as JSON text, in place of `value`: a very large answer (a
  // listing of a million entries) is written once instead of built as a tree first. Spare
  // capacity of kEnvelopeRoom bytes lets the shell wrap it in place, without a second copy.
  std::string value_text;

  static Answer success(Json v = nullptr) { return Answer{true, std::move(v), {}, {}}; }
  static Answer success_text(std::string json) { return Answer{true, nullptr, {}, std::move(json)}; }
  static Answer failure(std::string text, Json detail = nullptr) {
    return Answer{false, std::move(detail), std::move(text), {}};
  }
  template <class T>
  static Answer from(Result<T> r) {
    if (!r) return failure(r.error());
    if constexpr (std::is_void_v<T>) return success();
    else return success(Json(std::move(r).value()));
  }
};

using ArgValue = std::variant<std::string, bool, uint16_t, int32_t, uint64_t, double, std::optional<int64_t>,
                              std::optional<bool>, std::vector<std::string>, std::vector<int32_t>, Json>;

// The bound arguments of one call, read by key.
class Args {
 public:
  void add(std::string_view key, ArgValue v) { values_.emplace_back(key, std::move(v)); }

  const std::string& text(std::string_view k) const { return get<std::string>(k); }
  bool boolean(std::string_view k) const { return get<bool>(k); }
  uint16_t u16(std::string_view k) const { return get<uint16_t>(k); }
  int32_t i32(std::string_view k) const { return get<int32_t>(k); }
  uint64_t u64(std::string_view k) const { return get<uint64_t>(k); }
  double f64(std::string_view k) const { return get<double>(k); }
  std::optional<int64_t> opt_i64(std::string_view k) const { return get<std::optional<int64_t>>(k); }
  std::optional<bool> opt_bool(std::string_view k) const { return get<std::optional<bool>>(k); }
  const std::vector<std::string>& texts(std::string_view k) const { return get<std::vector<std::string>>(k); }
  const std::vector<int32_t>& ints(std::string_view k) const { return get<std::vector<int32_t>>(k); }
  const Json& json(std::string_view k) const { return get<Json>(k); }

 private:
  template <class T>
  const T& get(std::string_view k) const {
    for (const auto& [key, v] : values_)
      if (key == k) return std::get<T>(v);
    throw std::logic_error("argument " + std::string(k) + " is not a parameter of this command");
  }
  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

struct Invocation {
  App& app;
  std::string_view name;
  Args args;
};

using Reply = std::function<void(Answer)>;

struct CommandSpec {
  std::string name;
  Mode mode = Mode::Sync;
  std::vector<Param> params;
  // The body answers by returning. It may throw: the fault reaches the page as
  // `fault_prefix` followed by the cause.
  std::function<Answer(Invocation&)> body;
  std::string fault_prefix = "Thread error: ";
};

}  // namespace lf
