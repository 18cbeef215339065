// The updater service: check the manifest, download and verify the signed archive, install it,
// restart into the new program. GTK-free; the platform layer's `updater` and `process` modules
// call this API and turn its answers and events into the page's.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "update/manifest.hpp"

namespace lf::update {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the manifest address first; only https
  std::string pubkey;                  // Base64 of the two-line minisign public-key file
  std::string install_dir;             // empty: LUMENFOLD_INSTALL_DIR, else derived from the executable
  std::string target = current_target();
};

// The `updater` entry of the module configuration, from the build settings:
// {"endpoints": [LF_UPDATE_ENDPOINT], "pubkey": LF_UPDATE_PUBKEY}.
Json module_config();
// Reads such an entry (install_dir and target keep their defaults).
Result<UpdaterConfig> config_from_json(const Json& entry);
// config_from_json(module_config()).
UpdaterConfig default_config();
// False for a build without an update address or public key: nothing to check against.
bool is_configured(const UpdaterConfig& config);

// Asks the manifest; an update record only when it offers a version greater than `running_version`.
Result<std::optional<UpdateRecord>> check(const UpdaterConfig& config, std::string_view running_version);

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<uint64_t> content_length;  // Started: the announced size, if the server gave one
  uint64_t chunk_length = 0;               // Progress: bytes received in this step
};
// {"event":"Started","data":{"contentLength":N|null}}, {"event":"Progress","data":{"chunkLength":N}},
// {"event":"Finished"}.
Json event_json(const DownloadEvent& event);
using ProgressFn = std::function<void(const DownloadEvent&)>;

// Checks the artifact against the record's signature with the configured key.
Status verify_artifact(const UpdaterConfig& config, const UpdateRecord& record, std::string_view artifact);

// Downloads the record's archive (Started, Progress..., Finished) and answers its bytes once verified.
Result<std::string> download(const UpdaterConfig& config, const UpdateRecord& record, const ProgressFn& progress);

// Verifies again, then installs into the install folder.
Status install(const UpdaterConfig& config, const UpdateRecord& record, std::string_view artifact);

// One per application: remembers the record last offered and the archive last downloaded, and lets
// one download or install run at a time.
class Updater {
 public:
  explicit Updater(UpdaterConfig config, std::string running_version);

  Result<std::optional<UpdateRecord>> check();
  Status download(const ProgressFn& progress);  // the record last offered; keeps the verified archive
  Status install();                             // the archive kept by download
  // Refuses an unreplaceable install folder before downloading anything.
  Status download_and_install(const ProgressFn& progress);

  const UpdaterConfig& config() const { return config_; }

 private:
  class Busy;
  std::optional<UpdateRecord> offered() const;

  UpdaterConfig config_;
  std::string running_version_;
  mutable std::mutex mutex_;
  std::optional<UpdateRecord> offered_;
  struct Downloaded {
    UpdateRecord record;
    std::shared_ptr<const std::string> archive;  // shared, so installing never copies it
  };
  std::optional<Downloaded> downloaded_;
  std::atomic<bool> busy_{false};
};

inline constexpr const char* kUpdateBusyText = "An update is already being downloaded or installed.";
inline constexpr const char* kNoUpdateText = "No update to install: check for updates first.";

// The command that restarts the program: the executable's path as the process started (which names
// the new program after an install) and the process's own arguments after the first.
std::vector<std::string> restart_command(const std::vector<std::string>& args);

// Replaces the process with restart_command(args). Returns only when that failed.
Status restart(const std::vector<std::string>& args);

}  // namespace lf::update
