/*
 * Turns the manifest text into an UpdateRecord for one platform, or into no record when nothing
 * newer is offered. parse_manifest settles the versions first and looks at notes, date and
 * downloads only for a newer one, so an up-to-date program does not fail on a manifest that lacks
 * its platform. record_json then shapes the record for the page.
 */
#include "update/manifest.hpp"

#include "update/https_get.hpp"
#include "update/semver.hpp"

namespace lf::update {
namespace {

// A missing key and a null both give an empty string; a value of another type is an error with the
// caller's message.
Result<std::string> optional_text(const Json& obj, const char* key, const char* error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return err(error);
  return it->get<std::string>();
}

}  // namespace

std::string current_target() {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "i686";
#elif defined(__arm__)
  const char* arch = "armv7";
#else
  const char* arch = "unknown";
#endif
  return std::string("linux-") + arch;
}

Result<std::optional<UpdateRecord>> parse_manifest(std::string_view text, std::string_view running_version,
                                                   std::string_view target) {
  const auto running = parse_version(running_version);
  if (!running) return err("The running version \"" + std::string(running_version) + "\" is not a semantic version.");
  // Depth is checked on the raw text, before the parser builds nested values from it.
  if (json_too_deep_at(text)) return err("The update manifest nests deeper than " + std::to_string(kMaxJsonDepth) + " levels.");
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return err("The update manifest is not a JSON object.");
  auto v = doc.find("version");
  if (v == doc.end() || !v->is_string()) return err("The update manifest has no version.");
  const std::string version_text = v->get<std::string>();
  const auto offered = parse_version(version_text);
  if (!offered) return err("The update manifest's version \"" + version_text + "\" is not a semantic version.");
  // Running 4.3.0 and offered 4.3.0 or 4.2.9 end here with an empty optional, which is a success
  // and not an error.
  if (compare(*offered, *running) <= 0) return std::optional<UpdateRecord>();

  UpdateRecord r;
  r.version = version_text;
  r.current_version = std::string(running_version);
  r.target = std::string(target);
  auto notes = optional_text(doc, "notes", "The update manifest's notes are not text.");
  if (!notes) return err(notes.error());
  r.body = *notes;
  auto date = optional_text(doc, "pub_date", "The update manifest's date is not text.");
  if (!date) return err(date.error());
  // An empty pub_date leaves the date unset, so the page receives null and not "".
  if (!date->empty()) r.date = *date;

  const std::string missing = "The update " + version_text + " has no download for this platform (" + r.target + ").";
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return err(missing);
  auto entry = platforms->find(r.target);
  if (entry == platforms->end() || !entry->is_object()) return err(missing);
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
    return err("The update manifest's entry for " + r.target + " has no url.");
  auto sig = entry->find("signature");
  if (sig == entry->end() || !sig->is_string() || sig->get<std::string>().empty())
    return err("The update manifest's entry for " + r.target + " has no signature.");
  r.download_url = url->get<std::string>();
  if (!is_https_url(r.download_url)) return err("Only https addresses are accepted for updates: " + r.download_url);
  r.signature = sig->get<std::string>();
  // Comes last because url and sig point into doc, which is given away here.
  r.raw_json = std::move(doc);
  return std::optional<UpdateRecord>(std::move(r));
}

// The signature gets no field of its own, though rawJson still carries it inside the whole
// manifest.
Json record_json(const UpdateRecord& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["currentVersion"] = r.current_version;
  j["body"] = r.body;
  j["date"] = r.date ? Json(*r.date) : Json(nullptr);
  j["target"] = r.target;
  j["downloadUrl"] = r.download_url;
  j["rawJson"] = r.raw_json;
  return j;
}

}  // namespace lf::update
