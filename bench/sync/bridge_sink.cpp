// The core's side of the attachment download benchmark: reads bridge calls, one a line
// ("<command>\t<JSON arguments>"), hands each to the platform host as the window shell does,
// and answers one line each ("ok <JSON>" or "err <text>"). At the end of its input it prints
// "peak_rss_kib <n>", its own peak resident memory.
//   bridge_sink <home folder>   (run by bench/sync/run.sh)
#include <sys/resource.h>

#include <atomic>
#include <future>
#include <iostream>
#include <string>

#include "context/app.hpp"
#include "platform/host.hpp"
#include "platform/shell_services.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_sink <home folder>\n";
    return 2;
  }
  const std::string home = argv[1];
  lf::App app;
  lf::platform::HeadlessShellServices shell;
  lf::platform::HostOptions o;
  o.vars.home = home;
  o.vars.app_data = home + "/.config/com.lumen.fold";
  o.vars.document = home + "/Documents";
  o.vars.download = home + "/Downloads";
  o.data_dir = o.vars.app_data;
  o.resource_dir = home + "/share";
  o.exe_path = "/usr/bin/true";
  o.autostart_dir = home + "/.config/autostart";
  lf::platform::PlatformHost host(app, shell, o);
  const lf::platform::Caller caller{"main", true, "lumenfold://localhost", ""};

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cout << "err malformed call\n" << std::flush;
      continue;
    }
    const std::string name = line.substr(0, tab);
    lf::Json args = lf::Json::parse(line.begin() + static_cast<long>(tab) + 1, line.end(), nullptr, false);
    line.clear();
    line.shrink_to_fit();
    std::promise<lf::Answer> done;
    auto answer = done.get_future();
    std::atomic<bool> answered{false};
    lf::platform::handle_plugin_call(host, caller, name, args, [&](lf::Answer a) {
      if (!answered.exchange(true)) done.set_value(std::move(a));
    });
    args = nullptr;
    const lf::Answer a = answer.get();
    std::cout << (a.ok ? "ok " + a.value.dump() : "err " + a.error) << "\n" << std::flush;
  }
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::cout << "peak_rss_kib " << ru.ru_maxrss << "\n";
  return 0;
}
