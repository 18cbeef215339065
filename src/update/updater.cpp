/*
 * Finds, fetches, verifies and installs a signed update, then replaces the running process with
 * the new program. The free functions keep no state between calls: check yields a record, download
 * turns it into verified bytes, and install verifies those again before install_archive gets them.
 * Updater adds the last offer and the last archive, guarded by a mutex that is held only for
 * copies and assignments, and a busy flag that spans a whole download or install. Each step needs
 * the earlier one's result, so check comes before download and download before install.
 */
#include "update/updater.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <limits.h>

#include "release_settings.hpp"
#include "common/app_paths.hpp"
#include "common/os_error.hpp"
#include "update/https_get.hpp"
#include "update/installer.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace lf::update {
namespace {

constexpr uint64_t kMaxManifestBytes = 1u << 20;
constexpr uint64_t kMaxArchiveBytes = 1ull << 30;

// Taken before main: after an install the old executable's own link points into the old tree.
const std::string g_program_path = executable_path();

// A release's signature carries its name as the trusted comment, "lumenfold-<version>-<target>"
// (what scripts/release signs), so the trusted key vouches for the version, not only the bytes:
// an old signed archive cannot be offered again as a newer one.
Status check_signed_release(const Signature& sig, const UpdateRecord& record) {
  constexpr std::string_view kName = "lumenfold-";
  const std::string_view comment = sig.trusted_comment;
  const std::string suffix = "-" + record.target;
  std::optional<Version> signed_version;
  std::string_view version_text;
  // The strict size test keeps prefix and suffix from overlapping and leaves at least one
  // character between them. With target "x86", "lumenfold-1.4.0-x86" has 19 characters; less 10
  // and 4, the 5 left are "1.4.0".
  if (comment.size() > kName.size() + suffix.size() && comment.substr(0, kName.size()) == kName &&
      comment.substr(comment.size() - suffix.size()) == suffix) {
    version_text = comment.substr(kName.size(), comment.size() - kName.size() - suffix.size());
    signed_version = parse_version(version_text);
  }
  if (!signed_version)
    return err("The update's signature does not name a Lumenfold release for " + record.target +
               " (its trusted comment is \"" + std::string(comment) + "\"); update refused.");
  // Compared as text, so build metadata counts too: "1.4.0+a" does not stand for "1.4.0", though
  // compare would call them equal.
  if (version_text != record.version)
    return err("The update archive is signed as version " + std::string(version_text) + ", but the manifest offers " +
               record.version + "; update refused.");
  const auto running = parse_version(record.current_version);
  if (!running || compare(*signed_version, *running) <= 0)
    return err("The update archive is signed as version " + std::string(version_text) +
               ", which is not newer than the running version " + record.current_version + "; update refused.");
  return {};
}

}  // namespace

Json module_config() {
  return Json{{"endpoints", Json::array({std::string(build::update_endpoint)})},
              {"pubkey", std::string(build::update_pubkey)}};
}

Result<UpdaterConfig> config_from_json(const Json& entry) {
  UpdaterConfig c;
  if (!entry.is_object()) return err("The updater's configuration is not an object.");
  auto eps = entry.find("endpoints");
  if (eps == entry.end() || !eps->is_array()) return err("The updater's configuration has no endpoints.");
  for (const auto& e : *eps) {
    if (!e.is_string()) return err("The updater's endpoints must be texts.");
    c.endpoints.push_back(e.get<std::string>());
  }
  // A missing or non-text key leaves pubkey empty, which is_configured reports as not configured;
  // bad endpoints are errors instead.
  auto key = entry.find("pubkey");
  if (key != entry.end() && key->is_string()) c.pubkey = key->get<std::string>();
  return c;
}

UpdaterConfig default_config() {
  auto c = config_from_json(module_config());
  return c ? std::move(c.value()) : UpdaterConfig{};
}

bool is_configured(const UpdaterConfig& config) {
  if (config.pubkey.empty()) return false;
  for (const auto& url : config.endpoints)
    if (!url.empty()) return true;
  return false;
}

Result<std::optional<UpdateRecord>> check(const UpdaterConfig& config, std::string_view running_version) {
  // Without this the loop below would not run and the answer would be an error with no text.
  if (config.endpoints.empty()) return err("No update address is configured in this build.");
  if (auto key = parse_public_key_base64(config.pubkey); !key) return err(key.error());
  std::string last_error;
  // Each address is tried in turn; the first that answers a manifest decides.
  for (const auto& url : config.endpoints) {
    auto body = https_get(url, kMaxManifestBytes);
    if (!body) {
      last_error = body.error();
      continue;
    }
    // Whatever parse_manifest answers is final, its error included; only a failed fetch moves on
    // to the next address.
    return parse_manifest(*body, running_version, config.target);
  }
  return err(last_error);
}

Json event_json(const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return Json{{"event", "Started"},
                  {"data", {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
    case DownloadEvent::Kind::Progress:
      return Json{{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return Json{{"event", "Finished"}};
}

Status verify_artifact(const UpdaterConfig& config, const UpdateRecord& record, std::string_view artifact) {
  auto key = parse_public_key_base64(config.pubkey);
  if (!key) return err(key.error());
  auto sig = parse_signature_base64(record.signature);
  if (!sig) return err(sig.error());
  // Comes first, so that check_signed_release reads a trusted comment the key has signed.
  if (auto s = verify(artifact, *sig, *key); !s) return s;
  return check_signed_release(*sig, record);
}

Result<std::string> download(const UpdaterConfig& config, const UpdateRecord& record, const ProgressFn& progress) {
  // A signature that cannot match is refused before the download starts.
  auto key = parse_public_key_base64(config.pubkey);
  if (!key) return err(key.error());
  auto sig = parse_signature_base64(record.signature);
  if (!sig) return err(sig.error());
  // The signed version decides before anything is downloaded.
  if (auto s = verify_trusted_comment(*sig, *key); !s) return err(s.error());
  if (auto s = check_signed_release(*sig, record); !s) return err(s.error());
  BodyProgress hooks;
  if (progress) {
    hooks.started = [&](std::optional<uint64_t> len) { progress({DownloadEvent::Kind::Started, len, 0}); };
    hooks.chunk = [&](uint64_t n) { progress({DownloadEvent::Kind::Progress, std::nullopt, n}); };
  }
  auto body = https_get(record.download_url, kMaxArchiveBytes, hooks);
  if (!body) return err(body.error());
  // Marks the end of the transfer, not a matching signature: the check below can still fail after
  // this event.
  if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
  if (auto s = verify(*body, *sig, *key); !s) return err(s.error());
  return std::move(*body);
}

Status install(const UpdaterConfig& config, const UpdateRecord& record, std::string_view artifact) {
  // Checked again because the archive may come from an earlier call, and before the install folder
  // is even looked up.
  if (auto s = verify_artifact(config, record, artifact); !s) return s;
  auto dir = resolve_install_dir(config.install_dir);
  if (!dir) return err(dir.error());
  return install_archive(artifact, *dir);
}

// Claims the busy flag for one scope. exchange returns the old value: the first caller gets false
// and holds the flag; a second gets true, is not held, and leaves the flag alone when destroyed,
// so the first claim stays.
class Updater::Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(flag), held_(!flag.exchange(true)) {}
  ~Busy() {
    if (held_) flag_.store(false);
  }
  bool held() const { return held_; }

 private:
  std::atomic<bool>& flag_;
  bool held_;
};

Updater::Updater(UpdaterConfig config, std::string running_version)
    : config_(std::move(config)), running_version_(std::move(running_version)) {}

std::optional<UpdateRecord> Updater::offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

Result<std::optional<UpdateRecord>> Updater::check() {
  auto r = update::check(config_, running_version_);
  // A failed check keeps the earlier offer; one that finds nothing newer clears it. The lock is
  // taken only now, after the network wait.
  if (r) {
    std::lock_guard lock(mutex_);
    offered_ = *r;
  }
  return r;
}

Status Updater::download(const ProgressFn& progress) {
  Busy busy(busy_);
  if (!busy.held()) return err(kUpdateBusyText);
  // A copy, so a check running meanwhile may replace offered_ without touching this download.
  auto record = offered();
  if (!record) return err(kNoUpdateText);
  auto bytes = update::download(config_, *record, progress);
  if (!bytes) return err(bytes.error());
  std::lock_guard lock(mutex_);
  downloaded_ = Downloaded{std::move(*record), std::make_shared<const std::string>(std::move(*bytes))};
  return {};
}

Status Updater::install() {
  Busy busy(busy_);
  if (!busy.held()) return err(kUpdateBusyText);
  std::optional<Downloaded> kept;
  {
    std::lock_guard lock(mutex_);
    kept = downloaded_;
  }
  if (!kept) return err("No update has been downloaded yet.");
  if (auto s = update::install(config_, kept->record, *kept->archive); !s) return s;
  // Reached only on success: after a failed install both values stay, and the caller can try
  // again.
  std::lock_guard lock(mutex_);
  downloaded_.reset();
  offered_.reset();
  return {};
}

// Calls the free functions rather than download() and install(), whose own Busy would find the
// flag already set and refuse. The archive goes straight from one to the other and is not stored
// in downloaded_.
Status Updater::download_and_install(const ProgressFn& progress) {
  Busy busy(busy_);
  if (!busy.held()) return err(kUpdateBusyText);
  auto record = offered();
  if (!record) return err(kNoUpdateText);
  auto dir = resolve_install_dir(config_.install_dir);
  if (!dir) return err(dir.error());
  if (auto s = check_replaceable(*dir); !s) return s;
  auto bytes = update::download(config_, *record, progress);
  if (!bytes) return err(bytes.error());
  if (auto s = update::install(config_, *record, *bytes); !s) return s;
  std::lock_guard lock(mutex_);
  offered_.reset();
  downloaded_.reset();
  return {};
}

// The result has at least one element: the recorded path, else args[0], else an empty text that
// restart refuses.
std::vector<std::string> restart_command(const std::vector<std::string>& args) {
  std::vector<std::string> cmd;
  cmd.push_back(!g_program_path.empty() ? g_program_path : (args.empty() ? std::string() : args[0]));
  for (size_t i = 1; i < args.size(); ++i) cmd.push_back(args[i]);
  return cmd;
}

Status restart(const std::vector<std::string>& args) {
  const auto cmd = restart_command(args);
  if (cmd[0].empty()) return err("Could not restart Lumenfold: the program's path is unknown.");
  std::vector<char*> argv;
  // execv takes writable char pointers, so argv points into this copy, which must stay unchanged
  // until the call.
  std::vector<std::string> copy = cmd;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new program must not inherit this one's sockets and files.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      const int fd = std::atoi(e->d_name);
      // Marked close-on-exec instead of closed, so the descriptors stay usable if execv fails. 0
      // to 2 are passed on; "." and ".." become 0 in atoi and are skipped as well.
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(d);
  }
  // execv keeps the calling thread's signal mask, so signals blocked here would stay blocked in
  // the new program.
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv.data());
  return err("Could not restart Lumenfold: " + last_os_error());
}

}  // namespace lf::update
