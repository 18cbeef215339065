// The page server: the application's own scheme in the web context. It serves the embedded UI,
// takes the page's bridge calls to the dispatcher or the platform layer, and its requests for
// events to the event pump. Only the own origin is answered; calls go through the bridge policy.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "platform/host.hpp"
#include "shell/event_pump.hpp"
#include "shell/scheme_reply.hpp"

namespace lf::shell {

class PageServer {
 public:
  struct Setup {
    bool dev_build = false;            // a development page may call from its own server
    std::string csp;                   // the policy every served page carries
    std::vector<std::string> origins;  // the application's own origins
  };
  // `main_view`: the window "main"'s view, or nullptr before it exists. Everything named here
  // outlives the server.
  PageServer(Setup setup, Dispatcher& dispatcher, platform::PlatformHost& platform, EventPump& pump,
             std::function<WebKitWebView*()> main_view)
      : setup_(std::move(setup)),
        dispatcher_(dispatcher),
        platform_(platform),
        pump_(pump),
        main_view_(std::move(main_view)) {}

  // Registers the scheme in `context`, secure and open to cross-origin calls of its own pages.
  void serve_in(WebKitWebContext* context);

 private:
  // Who sent a bridge request: the address of the page calling from the window "main" (else
  // empty), the request's Origin, and the headers a development page's answer needs.
  struct Caller {
    std::string page;
    std::optional<std::string> origin;
    HeaderList cors;
  };
  static void on_scheme(WebKitURISchemeRequest* req, gpointer p);
  void serve(WebKitURISchemeRequest* req);
  Caller caller_of(WebKitURISchemeRequest* req) const;
  void events_call(WebKitURISchemeRequest* req);
  void bridge_call(WebKitURISchemeRequest* req, std::string name);

  Setup setup_;
  Dispatcher& dispatcher_;
  platform::PlatformHost& platform_;
  EventPump& pump_;
  std::function<WebKitWebView*()> main_view_;
};

}  // namespace lf::shell
