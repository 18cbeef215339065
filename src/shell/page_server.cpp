/*
 * Answers the requests WebKit makes for the application's scheme, all on the main thread. `serve`
 * sorts them by origin, method and path: calls go to `bridge_call`, event polls to `events_call`,
 * and the rest is looked up among the embedded files. Both POST routes first ask `caller_of` who
 * is calling and check that against the bridge policy. A command's answer may be built on a
 * worker, and it returns through the event pump so that it keeps its place behind earlier events.
 */
#include "shell/page_server.hpp"

#include <malloc.h>

#include <cstring>
#include <exception>
#include <memory>

#include "app/app_config.hpp"
#include "common/json_util.hpp"
#include "common/url_text.hpp"
#include "dispatch/binding.hpp"
#include "shell/bridge_policy.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/page_script.hpp"

namespace lf::shell {
namespace {

std::string read_body(WebKitURISchemeRequest* req) {
  std::string out;
  // The body stream is null for a request without one, and otherwise comes with a reference of our
  // own, which is dropped after the loop.
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return out;
  char buf[16 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return out;
}

}  // namespace

void PageServer::serve_in(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  // The context keeps `this` as a bare pointer with no destroy hook, so the server must live as
  // long as requests can arrive.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &PageServer::on_scheme, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
}

void PageServer::on_scheme(WebKitURISchemeRequest* req, gpointer p) { static_cast<PageServer*>(p)->serve(req); }

void PageServer::serve(WebKitURISchemeRequest* req) {
  const std::string uri = webkit_uri_scheme_request_get_uri(req);
  const char* method_raw = webkit_uri_scheme_request_get_http_method(req);
  const std::string method = method_raw ? method_raw : "GET";
  const std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
  // The origin test comes before all routing, so a foreign host under the same scheme reaches
  // neither commands nor files.
  if (origin_of(uri) != kAppOrigin) {
    finish_request(req, 404, "Not Found", "", "text/plain", {});
    return;
  }
  if (method == "POST" && path.rfind(kIpcPath, 0) == 0) {
    // For `/__ipc/open%20file` the seven characters of the prefix are cut off and the rest is
    // decoded, undoing the page's encodeURIComponent.
    bridge_call(req, percent_decode(path.substr(std::strlen(kIpcPath))));
    return;
  }
  if (method == "POST" && path == kEventsPath) {
    events_call(req);
    return;
  }
  if (method != "GET" && method != "HEAD") {
    finish_request(req, 405, "Method Not Allowed", "", "text/plain", {});
    return;
  }
  auto file = serve_embedded(embedded_files(), path, setup_.csp);
  if (!file) {
    finish_request(req, 404, "Not Found", "", "text/plain", {});
    return;
  }
  HeaderList headers;
  if (!file->csp.empty()) headers.emplace_back("Content-Security-Policy", file->csp);
  finish_request(req, 200, "OK", std::move(file->body), file->content_type, headers);
}

PageServer::Caller PageServer::caller_of(WebKitURISchemeRequest* req) const {
  Caller c;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  if (const char* o = h ? soup_message_headers_get_one(h, "Origin") : nullptr) c.origin = o;
  // The CORS header echoes the caller's origin, and only in a development build for an origin on
  // the own list; elsewhere the list of headers stays empty.
  if (c.origin && setup_.dev_build && is_own_page(*c.origin, setup_.origins))
    c.cors.emplace_back("Access-Control-Allow-Origin", *c.origin);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  // `view` is tested first: a request without a view would otherwise equal a main view that does
  // not exist yet.
  const char* page = view && view == main_view_() ? webkit_web_view_get_uri(view) : nullptr;
  if (page) c.page = page;
  return c;
}

void PageServer::events_call(WebKitURISchemeRequest* req) {
  Caller c = caller_of(req);
  if (refusal_for("events", c.page, c.origin, setup_.origins)) {
    finish_request(req, 403, "Forbidden", "[]", "application/json", c.cors);
    return;
  }
  pump_.take_events_request(req, std::move(c.cors));
}

void PageServer::bridge_call(WebKitURISchemeRequest* req, std::string name) {
  const Caller c = caller_of(req);
  const std::string_view page = c.page;
  const auto& cors = c.cors;
  // Refusals and bad arguments are sent as status 200 with `ok` false, since the page's invoke
  // reads the JSON and rejects with its `error` text. The check precedes reading the body, so a
  // refused call's arguments are never parsed.
  if (auto refusal = refusal_for(name, page, c.origin, setup_.origins)) {
    finish_request(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", *refusal}}), "application/json", cors);
    return;
  }
  Call call;
  call.name = std::move(name);
  const std::string body = read_body(req);
  DuplicateKey dup;
  bool too_deep = false;
  try {
    // An empty body counts as a call without arguments. A repeated key is reported through `dup`
    // and handled below.
    call.args = body.empty() ? Json::object() : parse_json_rejecting_duplicate_keys(body, dup);
  } catch (const std::exception&) {
    // JSON nested past the bound is said as such; anything else not JSON is raw bytes.
    too_deep = json_too_deep_at(body).has_value();
    call.bytes_payload = true;  // not JSON: the dispatcher answers as for raw bytes
  }
  if (too_deep) {
    const std::string text = "the arguments of command `" + call.name + "` are nested deeper than " +
                             std::to_string(kMaxJsonDepth) + " levels";
    finish_request(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", text}}), "application/json", cors);
    return;
  }
  if (dup.found) {
    const std::string text = invalid_args_text(dup.top_level, call.name, "duplicate field `" + dup.key + "`");
    finish_request(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", text}}), "application/json", cors);
    return;
  }
  // The reply may run long after this handler returns, so the request is kept alive here. The
  // matching unref follows the answer on the main thread, which is why `reply` must be called
  // exactly once.
  g_object_ref(req);
  call.reply = [pump = &pump_, req, cors](Answer a) {
    struct Done {
      EventPump* pump;
      WebKitURISchemeRequest* req;
      std::string body;
      HeaderList cors;
    };
    std::string body = envelope_text(std::move(a));
    // The values a large answer was built from are freed in this worker's malloc arena, which
    // keeps those pages: hand them back (its text is trimmed after once the engine read it).
    if (body.size() >= kTrimAfterAnswerBytes) ::malloc_trim(0);
    auto* done = new Done{pump, req, std::move(body), cors};
    // WebKit is single-threaded: answers from workers cross to the main thread first.
    g_main_context_invoke(nullptr,
                          +[](gpointer d) -> gboolean {
                            // Takes back ownership of the raw pointer passed through GLib. A
                            // shared pointer keeps the inner lambda copyable, as std::function
                            // requires, and frees Done with the last copy.
                            std::shared_ptr<Done> done(static_cast<Done*>(d));
                            done->pump->answer_in_order([done] {
                              finish_request(done->req, 200, "OK", std::move(done->body), "application/json",
                                             done->cors);
                              g_object_unref(done->req);
                            });
                            return G_SOURCE_REMOVE;
                          },
                          done);
  };
  // Plugin commands go to the platform layer and skip the dispatcher; both routes answer through
  // the same `reply`.
  if (platform::is_plugin_command(call.name)) {
    const std::string origin_text = origin_of(page);
    platform::handle_plugin_call(platform_, {"main", true, origin_text, "main"}, call.name, call.args,
                                 std::move(call.reply));
    return;
  }
  dispatcher_.handle(std::move(call));
}

}  // namespace lf::shell
