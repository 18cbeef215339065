// The platform modules behind the host. Each answers through `reply` exactly once.
#pragma once
#include <string>

#include "platform/call_args.hpp"
#include "platform/host.hpp"

namespace lf::platform::modules {

struct Ctx {
  PlatformHost& host;
  const Caller& caller;
  const Grant& grant;
  const std::string& command;
  const CallArgs& args;
  const Reply& reply;
  void answer(Answer a) const { reply(std::move(a)); }
  void fail(std::string text) const { reply(Answer::failure(std::move(text))); }
  void ok(Json v = nullptr) const { reply(Answer::success(std::move(v))); }
};

// "Command <command> not found": a granted name the module does not know.
std::string unknown_command_text(const std::string& command);

// The folder one of the base-folder names stands for ("AppData", "Home", "Document", ...).
Result<std::string> base_directory(const PlatformHost& host, const std::string& name);

void app(const Ctx& c);
void os(const Ctx& c);
void path(const Ctx& c);
void event(const Ctx& c);
void resources(const Ctx& c);
void process(const Ctx& c);
void window(const Ctx& c);
void webview(const Ctx& c);
void dialog(const Ctx& c);
void store(const Ctx& c);
void fs(const Ctx& c);
void opener(const Ctx& c);
void shell(const Ctx& c);
void notification(const Ctx& c);
void autostart(const Ctx& c);
void credentials(const Ctx& c);

}  // namespace lf::platform::modules
