#include "app/app_config.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "app_version.hpp"
#include "build_settings.hpp"
#include "release_settings.hpp"
#include "common/url_text.hpp"
#include "lookups/gallery.hpp"

namespace lf {
namespace {

// "https://host:port/path" -> "host:port"; a bare "host[:port]" stays as it is.
std::string authority_of(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto p = url.find_first_of("/?#"); p != std::string_view::npos) url = url.substr(0, p);
  return std::string(url);
}

bool parse_uint(std::string_view s, unsigned& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

Result<std::string> url_origin(std::string_view url) {
  std::string_view scheme;
  if (url.rfind("http://", 0) == 0) scheme = "http";
  else if (url.rfind("https://", 0) == 0) scheme = "https";
  else return err("relative URL without a base");
  const std::string host = authority_of(url);
  if (host.empty()) return err("empty host");
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
      return err("invalid domain character");
  return std::string(scheme) + "://" + host;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto p = core.find('+'); p != std::string_view::npos) {
    v.build = std::string(core.substr(p + 1));
    core = core.substr(0, p);
  }
  if (auto p = core.find('-'); p != std::string_view::npos) {
    v.pre = std::string(core.substr(p + 1));
    core = core.substr(0, p);
  }
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    const std::string_view piece = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || !parse_uint(piece, *parts[i]))
      return err("unexpected character while parsing the version \"" + std::string(text) + "\"");
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return v;
}

// The test override of the service's address; honoured only when it names a loopback host.
static const char* notify_override() {
  const char* over = std::getenv("LUMENFOLD_NOTIFY_BASE_URL");
  return over && *over && is_loopback_address(over) ? over : nullptr;
}

std::string notify_base_url() {
  std::string base(build::notify_base_url);
  if (const char* over = notify_override()) base = over;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string configured_csp() {
  const std::string notify = authority_of(build::notify_base_url);
  const std::string second = authority_of(build::notify_second_host);
  const std::string token = authority_of(build::google_token_host);
  // The live socket follows a loopback override of the service, so it needs that authority too.
  std::string live_override;
  if (const char* over = notify_override())
    if (auto origin = url_origin(over))  // only plain host and port characters reach the policy
      live_override = (origin->rfind("https:", 0) == 0 ? " wss://" : " ws://") + authority_of(*origin);
  const std::string media = "'self' asset: http://asset.localhost https://asset.localhost data: blob: http://127.0.0.1:* https://" + notify;
  // Link previews show a picture from the linked site itself, so images may come from any https host.
  return "default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost https://ipc.localhost wss://" +
         second + " https://" + second + " wss://" + notify + " https://" + notify + " https://" + token +
         live_override + "; img-src " + media + " https:; media-src " + media + ";";
}

std::vector<std::string> own_origins() {
  std::vector<std::string> out{std::string(kAppOrigin)};
  if (build::dev_build)
    if (auto o = url_origin(build::dev_server_url)) out.push_back(*o);
  return out;
}

Result<AppConfig> build_app_config() {
  AppConfig c;
  c.version = std::string(build::app_version);
  auto semver = parse_semver(c.version);
  if (!semver) return err(semver.error());
  c.semver = *semver;
  c.dev_build = build::dev_build;
  c.dev_url = std::string(build::dev_server_url);
  if (auto o = url_origin(c.dev_url); !o) return err(o.error());
  c.windows[0].devtools = build::dev_build;
  c.csp = configured_csp();
  c.default_delivery_host = std::string(build::default_ftp_host);
  c.updater.endpoints = {std::string(build::update_endpoint)};
  c.updater.pubkey = std::string(build::update_pubkey);
  c.notify_base_url = notify_base_url();
  c.gallery_base_url = lookups::gallery_base_url();
  c.gallery_backoffice_url = std::string(build::gallery_backoffice_url);
  c.google_maps_url = std::string(build::google_maps_url);
  c.apple_maps_url = std::string(build::apple_maps_url);
  c.calendar_links_json = std::string(build::calendar_links_json);
  return c;
}

}  // namespace lf
