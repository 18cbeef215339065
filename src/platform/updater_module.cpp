/*
 * Connects the page's updater commands to one Updater kept in the application's state. Each call
 * looks up that service, picks the event channel for download progress and hands the work to a
 * blocking job, which sends the reply when the command ends.
 */
#include "platform/updater_module.hpp"

#include "platform/host.hpp"
#include "update/updater.hpp"

namespace lf::platform {

void register_updater_module(PlatformHost& host, const std::string& running_version) {
  host.app().state().emplace<update::Updater>(update::default_config(), running_version);
  host.register_module("updater", [](PlatformHost& h, const Caller&, const std::string& command, const Json& args,
                                     Reply reply) {
    auto updater = h.app().state().get<update::Updater>();
    std::string channel = kUpdaterEvent;
    if (args.is_object())
      if (auto it = args.find("channel"); it != args.end() && it->is_string()) channel = it->get<std::string>();
    // The job keeps this bare pointer for its progress events, so the App must outlive it.
    App* app = &h.app();
    auto progress = [app, channel](const update::DownloadEvent& e) { app->emit(channel, update::event_json(e)); };
    // Network and disk work: never on the window's thread.
    h.app().runtime().spawn_blocking([updater, command, progress, reply = std::move(reply)] {
      if (command == "check") {
        auto r = updater->check();
        if (!r) return reply(Answer::failure(r.error()));
        // A check that succeeds without finding a record answers with JSON null, not a failure.
        return reply(Answer::success(*r ? update::record_json(**r) : Json()));
      }
      // An unknown command becomes a failed Status, so it is answered too.
      Status s = command == "download"               ? updater->download(progress)
                 : command == "install"              ? updater->install()
                 : command == "download_and_install" ? updater->download_and_install(progress)
                                                     : Status(err("Command " + command + " not found"));
      reply(s ? Answer::success() : Answer::failure(s.error()));
    });
  });
}

}  // namespace lf::platform
