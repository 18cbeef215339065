#include "shell/page_script.hpp"

#include <sys/utsname.h>

#include "app/app_config.hpp"
#include "common/json_util.hpp"

namespace lf::shell {

namespace {

Json os_info() {
  struct utsname u {};
  ::uname(&u);
  return Json{{"platform", "linux"}, {"family", "unix"},   {"osType", "linux"}, {"arch", u.machine},
              {"version", u.release}, {"exeExtension", ""}, {"eol", "\n"}};
}

// Re-serialised so the script holds nothing but a JSON object of texts.
Json links_object(const std::string& text) {
  Json out = Json::object();
  const Json in = parse_json_or_discarded(text);
  if (!in.is_object()) return out;
  for (const auto& [k, v] : in.items())
    if (v.is_string()) out[k] = v;
  return out;
}

}  // namespace

std::string page_start_script(const std::vector<std::string>& own_origins, const std::string& stream_token,
                              const PageStart& start) {
  // Pages of any other origin get nothing: no bridge, no token.
  return "(function () {\n"
         "  var own = " + Json(own_origins).dump() + ";\n"
         "  if (own.indexOf(location.origin) < 0) return;\n"
         // Before the first paint, so that index.html's own style paints the stored theme.
         "  if (document.documentElement) document.documentElement.setAttribute('data-theme', " +
         Json(start.dark_mode ? "dark" : "light").dump() + ");\n"
         "  var ipc = " + Json(std::string(kAppOrigin) + kIpcPath).dump() + ";\n"
         "  var listeners = new Map();\n"
         "  function invoke(name, args) {\n"
         "    return fetch(ipc + encodeURIComponent(String(name)), {\n"
         "      method: 'POST', headers: { 'Content-Type': 'text/plain' },\n"
         "      body: JSON.stringify(args === undefined ? {} : args)\n"
         "    }).then(function (r) { return r.json(); }, function (e) { throw String(e && e.message || e); })\n"
         // a failure that says what was done before it rejects with an Error carrying that
         "      .then(function (m) { if (m.ok) return m.value; if (m.detail === undefined) throw m.error;\n"
         "        var e = new Error(m.error); e.detail = m.detail; throw e; });\n"
         "  }\n"
         "  function listen(event, handler) {\n"
         "    var set = listeners.get(event);\n"
         "    if (!set) { set = new Set(); listeners.set(event, set); }\n"
         "    var entry = function (p) { handler(p); };\n"
         "    set.add(entry);\n"
         "    return function () { set.delete(entry); };\n"
         "  }\n"
         "  function deliver(event, payload) {\n"
         "    var set = listeners.get(event);\n"
         "    if (!set) return;\n"
         "    Array.from(set).forEach(function (h) {\n"
         "      try { h(payload); } catch (e) { setTimeout(function () { throw e; }); }\n"
         "    });\n"
         "  }\n"
         "  var events = " + Json(std::string(kAppOrigin) + kEventsPath).dump() + ";\n"
         // Asking for the next batch tells the shell this one reached the listeners; a request
         // that failed (the shell gave its place to a newer one) is asked again a little later.
         "  (function next() {\n"
         "    fetch(events, { method: 'POST' }).then(function (r) { return r.json(); })\n"
         "      .then(function (batch) { batch.forEach(function (e) { deliver(e[0], e[1]); }); })\n"
         "      .then(next, function () { setTimeout(next, 250); });\n"
         "  })();\n"
         "  Object.defineProperty(window, '__LUMENFOLD__', { value: Object.freeze({\n"
         "    invoke: invoke, listen: listen,\n"
         "    os: Object.freeze(" + os_info().dump() + "),\n"
         "    videoStreamToken: " + Json(stream_token).dump() + ",\n"
         "    startDarkMode: " + Json(start.dark_mode).dump() + ",\n"
         "    updatesConfigured: " + Json(start.updates_configured).dump() + ",\n"
         "    defaultDeliveryHost: " + Json(start.default_delivery_host).dump() + ",\n"
         "    notifyBaseUrl: " + Json(start.notify_base_url).dump() + ",\n"
         "    googleTokenUri: " + Json(start.google_token_uri).dump() + ",\n"
         "    galleryBaseUrl: " + Json(start.gallery_base_url).dump() + ",\n"
         "    galleryBackOfficeUrl: " + Json(start.gallery_backoffice_url).dump() + ",\n"
         "    googleMapsUrl: " + Json(start.google_maps_url).dump() + ",\n"
         "    appleMapsUrl: " + Json(start.apple_maps_url).dump() + ",\n"
         "    calendarLinks: Object.freeze(" + links_object(start.calendar_links_json).dump() + ")\n"
         "  }) });\n"
         "})();\n";
}

}  // namespace lf::shell
