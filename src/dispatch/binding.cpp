/*
 * Converts the JSON arguments of a call into the typed values a command body reads. `bind_args`
 * walks the parameters in table order and hands each member to `bind_value`, which picks the
 * conversion by kind. The conversions report only a reason; `bind_args` adds the key and command
 * name around it. Binding stops at the first failure, so a body never sees a partly filled `Args`.
 */
#include "dispatch/binding.hpp"

#include <limits>

namespace lf {
namespace {

// A JSON integer within [lo, hi]; fractions are a wrong type, other integers a wrong value.
template <class T>
Result<T> bind_integer(const Json& v, std::string_view expected) {
  // Tested first because nlohmann's `is_number_integer` is true for unsigned values too; there, a
  // u64 above the int64 maximum would be read as a negative number.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return err(invalid_value(v, expected));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Must precede the cast below, which would wrap -1 to 18446744073709551615.
      if (i < 0) return err(invalid_value(v, expected));
      if (static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return err(invalid_value(v, expected));
    } else {
      // For `int32_t`, -2147483648 is accepted and -2147483649 is refused.
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return err(invalid_value(v, expected));
    }
    return static_cast<T>(i);
  }
  // Floating-point numbers land here even when whole: 1.0 is a wrong type for an integer.
  return err(invalid_type(v, expected));
}

template <class T>
Result<ArgValue> wrap(Result<T> r) {
  if (!r) return err(r.error());
  return ArgValue(std::move(r).value());
}

// The first bad element fails the whole list, with that element's own reason and no index. An
// empty array binds to an empty list.
template <class T, class F>
Result<ArgValue> bind_list(const Json& v, F&& element) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    Result<T> r = element(e);
    if (!r) return err(r.error());
    out.push_back(std::move(r).value());
  }
  return ArgValue(std::move(out));
}

Result<std::string> bind_text(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Only the NUL case is decided here; a value that is not a string falls through to `bind_text` for
// its type error.
Result<std::string> bind_path(const Json& v) {
  if (v.is_string() && has_nul(v.get_ref<const std::string&>()))
    return err(ErrKind::invalid, invalid_value(v, kNoNulExpected));
  return bind_text(v);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

Result<ArgValue> bind_value(Kind kind, const Json& v, JsonCheck check) {
  switch (kind) {
    case Kind::Text: return wrap(bind_text(v));
    case Kind::Path: return wrap(bind_path(v));
    case Kind::Bool:
      if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
      return ArgValue(v.get<bool>());
    case Kind::U16: return wrap(bind_integer<uint16_t>(v, "u16"));
    case Kind::I32: return wrap(bind_integer<int32_t>(v, "i32"));
    case Kind::U64: return wrap(bind_integer<uint64_t>(v, "u64"));
    case Kind::F64:
      // Integers are accepted as well, so 3 binds as 3.0.
      if (!v.is_number()) return err(invalid_type(v, "f64"));
      return ArgValue(v.get<double>());
    case Kind::OptI64: {
      // The explicit `std::optional` type selects the variant alternative that `Args::opt_i64`
      // later asks for; another type here would make that `std::get` throw.
      if (v.is_null()) return ArgValue(std::optional<int64_t>());
      auto r = bind_integer<int64_t>(v, "i64");
      if (!r) return err(r.error());
      return ArgValue(std::optional<int64_t>(*r));
    }
    case Kind::OptBool:
      if (v.is_null()) return ArgValue(std::optional<bool>());
      if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
      return ArgValue(std::optional<bool>(v.get<bool>()));
    case Kind::TextList: return bind_list<std::string>(v, bind_text);
    case Kind::PathList: return bind_list<std::string>(v, bind_path);
    case Kind::I32List:
      return bind_list<int32_t>(v, [](const Json& e) { return bind_integer<int32_t>(e, "i32"); });
    case Kind::Json:
      // A parameter without a check takes any JSON value, null included.
      if (check)
        if (auto c = check(v); !c) return err(c.error());
      return ArgValue(v);
  }
  return err("unsupported argument kind");
}

Result<Args> bind_args(const CommandSpec& spec, const Json& args, bool bytes_payload) {
  Args out;
  for (const Param& p : spec.params) {
    // Sits inside the loop, so a command without parameters still accepts a call that carried raw
    // bytes.
    if (bytes_payload)
      return err(invalid_args_text(p.key, spec.name,
                                   "command " + spec.name + " expected a value for key " + std::string(p.key) +
                                       " but the IPC call used a bytes payload"));
    const bool optional = p.kind == Kind::OptI64 || p.kind == Kind::OptBool;
    const Json* member = nullptr;
    // Arguments that are not an object are treated as if every key were missing.
    if (args.is_object()) {
      auto it = args.find(p.key);
      if (it != args.end()) member = &*it;
    }
    if (!member) {
      // A missing key equals an explicit null for the two optional kinds: both bind an empty
      // optional. For other kinds it is an error.
      if (optional) {
        out.add(p.key, p.kind == Kind::OptI64 ? ArgValue(std::optional<int64_t>()) : ArgValue(std::optional<bool>()));
        continue;
      }
      return err(invalid_args_text(p.key, spec.name,
                                   "command " + spec.name + " missing required key " + std::string(p.key)));
    }
    auto v = bind_value(p.kind, *member, p.check);
    if (!v) return err(ErrKind::invalid, invalid_args_text(p.key, spec.name, v.error()));
    out.add(p.key, std::move(v).value());
  }
  return out;
}

}  // namespace lf
