// The update manifest: one static JSON document naming the newest version and its downloads.
//
//   {"version": "4.4.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<Base64 of the .minisig>"}}}
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::update {

struct UpdateRecord {
  std::string version;          // offered version
  std::string current_version;  // the running one it was compared with
  std::string body;             // release notes, possibly empty
  std::optional<std::string> date;
  std::string target;        // platform key the download was chosen for
  std::string download_url;  // https only
  std::string signature;     // Base64 of the minisign signature file
  Json raw_json;             // the whole manifest
};

// "<os>-<arch>" of this build, e.g. "linux-x86_64".
std::string current_target();

// nullopt when the manifest's version is not greater than `running_version`.
Result<std::optional<UpdateRecord>> parse_manifest(std::string_view text, std::string_view running_version,
                                                   std::string_view target);

// The record the page receives: {"version", "currentVersion", "body", "date", "target", "downloadUrl", "rawJson"}.
Json record_json(const UpdateRecord& record);

}  // namespace lf::update
