#include "platform/call_args.hpp"

#include <sodium.h>

#include "dispatch/binding.hpp"

namespace lf::platform {

const Json* CallArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end()) return nullptr;
  return &*it;
}

bool CallArgs::has(std::string_view key) const {
  const Json* v = find(key);
  return v && !v->is_null();
}

Json CallArgs::value(std::string_view key) const {
  const Json* v = find(key);
  return v ? *v : Json(nullptr);
}

std::string CallArgs::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args_text(key, command_, reason);
}

Result<std::string> CallArgs::text(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return err(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  if (!v->is_string()) return err(invalid(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

Result<std::string> CallArgs::opt_text(std::string_view key, std::string fallback) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_string()) return err(invalid(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

Result<bool> CallArgs::opt_bool(std::string_view key, bool fallback) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) return err(invalid(key, invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

Result<uint64_t> CallArgs::u64(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return err(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  auto b = bind_value(Kind::U64, *v);
  if (!b) return err(invalid(key, b.error()));
  return std::get<uint64_t>(b.value());
}

Result<std::vector<std::string>> CallArgs::texts(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return err(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  auto b = bind_value(Kind::TextList, *v);
  if (!b) return err(invalid(key, b.error()));
  return std::get<std::vector<std::string>>(b.value());
}

Result<std::string> CallArgs::path(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return err(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  auto b = bind_value(Kind::Path, *v);
  if (!b) return err(ErrKind::invalid, invalid(key, b.error()));
  return std::get<std::string>(b.value());
}

Result<std::vector<std::string>> CallArgs::paths(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return err(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  auto b = bind_value(Kind::PathList, *v);
  if (!b) return err(ErrKind::invalid, invalid(key, b.error()));
  return std::get<std::vector<std::string>>(b.value());
}

Result<CallArgs> CallArgs::object(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return CallArgs(Json::object(), command_);
  if (!v->is_object()) return err(invalid(key, invalid_type(*v, "a map")));
  return CallArgs(*v, command_);
}

Result<std::string> bytes_arg(const CallArgs& a, std::string_view key) {
  const Json v = a.value(key);
  // Large files come in pieces of standard Base64: a quarter more than the bytes, where a list
  // of numbers is four times as long and many times that once parsed.
  if (v.is_object() && v.size() == 1 && v.contains("base64")) {
    const Json& text = v["base64"];
    if (!text.is_string()) return err(a.invalid(key, invalid_type(text, "Base64 text")));
    const auto& b64 = text.get_ref<const std::string&>();
    std::string out(b64.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr, &len,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size())
      return err(a.invalid(key, "invalid Base64 text"));
    out.resize(len);
    return out;
  }
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_array())
    return err(a.invalid(key, v.is_null() && !a.has(key) ? "command " + a.command() + " missing required key " +
                                                                 std::string(key)
                                                           : invalid_type(v, "a sequence")));
  std::string out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number_integer() || e.get<int64_t>() < 0 || e.get<int64_t>() > 255)
      return err(a.invalid(key, e.is_number_integer() ? invalid_value(e, "u8") : invalid_type(e, "u8")));
    out.push_back(static_cast<char>(e.get<int64_t>()));
  }
  return out;
}

}  // namespace lf::platform
