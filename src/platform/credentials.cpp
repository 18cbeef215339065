#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include "platform/desktop.hpp"
#include "platform/modules.hpp"

namespace lf::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.lumen.fold.ServerPassword",
                                 SECRET_SCHEMA_NONE,
                                 {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

constexpr const char* kUnavailable = "No credential store is available: ";

std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

}  // namespace

Status save_server_password(const std::string& host, const std::string& user, const std::string& password) {
  // Without a session bus libsecret would try to launch one; refuse instead.
  if (!session_bus_available()) return err(std::string(kUnavailable) + "no session bus is running");
  GError* e = nullptr;
  const std::string label = "Lumenfold delivery server " + user + "@" + host;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                                 nullptr, &e, "host", host.c_str(), "user", user.c_str(), nullptr);
  if (!ok) return err(kUnavailable + take_error(e));
  return {};
}

Result<std::optional<std::string>> find_server_password(const std::string& host, const std::string& user) {
  if (!session_bus_available()) return err(std::string(kUnavailable) + "no session bus is running");
  GError* e = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &e, "host", host.c_str(), "user", user.c_str(), nullptr);
  if (e) return err(kUnavailable + take_error(e));
  if (!pw) return std::optional<std::string>();
  std::string out = pw;
  secret_password_free(pw);
  return std::optional<std::string>(std::move(out));
}

Result<bool> delete_server_password(const std::string& host, const std::string& user) {
  if (!session_bus_available()) return err(std::string(kUnavailable) + "no session bus is running");
  GError* e = nullptr;
  const gboolean removed =
      secret_password_clear_sync(schema(), nullptr, &e, "host", host.c_str(), "user", user.c_str(), nullptr);
  if (e) return err(kUnavailable + take_error(e));
  return removed != FALSE;
}

namespace modules {

void credentials(const Ctx& c) {
  auto host = c.args.text("host");
  if (!host) return c.fail(host.error());
  auto user = c.args.text("user");
  if (!user) return c.fail(user.error());
  if (c.command == "set_password") {
    auto pw = c.args.text("password");
    if (!pw) return c.fail(pw.error());
    return c.answer(Answer::from(save_server_password(*host, *user, *pw)));
  }
  if (c.command == "get_password") {
    auto pw = find_server_password(*host, *user);
    if (!pw) return c.fail(pw.error());
    return *pw ? c.ok(**pw) : c.ok(nullptr);
  }
  if (c.command == "delete_password") return c.answer(Answer::from(delete_server_password(*host, *user)));
  c.fail(unknown_command_text(c.command));
}

}  // namespace modules

}  // namespace lf::platform
