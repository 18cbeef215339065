/*
 * Keeps settings as a JSON object in memory and writes it to one file per store. A registry turns
 * a relative path into a full one, reads the file on the first load and hands the same shared
 * store to later callers. Changes go into data_ under m_, mark it dirty and, with automatic saving
 * on, restart a timer whose end writes a copy of the data outside that lock. save_m_ is taken
 * before m_, never the other way round, and m_ is released before a save is scheduled or started,
 * since both lock it again.
 */
#include "platform/store.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/app_paths.hpp"
#include "common/atomic_write.hpp"
#include "common/capped_read.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"
#include "platform/glob.hpp"

namespace lf::platform {

namespace {

constexpr auto kAutoSaveDelay = std::chrono::milliseconds(100);

// Settings are a few kilobytes; a cap keeps a huge or endless file from taking the memory.
constexpr size_t kMaxStoreBytes = 16u << 20;

// Refused: not a regular file or past the cap; left where it is and reported.
enum class ReadOutcome { Missing, Ok, Damaged, Refused };

// Fills `out` only on Ok and `why` only on Damaged or Refused, so a failed read leaves the
// caller's object as it was. An array or a bare value counts as Damaged even when it is valid
// JSON.
ReadOutcome read_json_object(const std::string& path, Json& out, std::string& why) {
  auto text = read_regular_file(path, kMaxStoreBytes);
  if (!text) {
    if (text.is(ErrKind::not_found)) return ReadOutcome::Missing;
    why = text.error();
    // Read errors other than these two count as Damaged, which makes read_initial move the file
    // aside.
    return text.is(ErrKind::invalid) || text.is(ErrKind::too_large) ? ReadOutcome::Refused : ReadOutcome::Damaged;
  }
  try {
    Json j = parse_json(*text);
    if (!j.is_object()) {
      why = "the file does not hold a JSON object";
      return ReadOutcome::Damaged;
    }
    out = std::move(j);
    return ReadOutcome::Ok;
  } catch (const std::exception& e) {
    why = e.what();
    return ReadOutcome::Damaged;
  }
}

std::string unreadable_text(const std::string& path, const std::string& why) {
  return "The store file " + path + " could not be read: " + why;
}

}  // namespace

std::string store_file_text(const Json& data) {
  // Bytes that are not valid UTF-8 come out as U+FFFD; the default handler would throw on them.
  return data.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Works on the file alone, so a change that a loaded Store has not saved yet does not show here.
std::optional<Json> read_store_value(const std::string& file, const std::string& key) {
  Json data;
  std::string why;
  if (read_json_object(file, data, why) != ReadOutcome::Ok) return std::nullopt;
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  return *it;
}

// Defaults that are not an object, such as null, become an empty object, because data_ must stay
// an object for the access by key.
Store::Store(boost::asio::io_context& io, std::string path, bool auto_save, Json defaults)
    : io_(io),
      path_(std::move(path)),
      auto_save_(auto_save),
      defaults_(defaults.is_object() ? std::move(defaults) : Json::object()),
      timer_(io) {}

Status Store::read_initial() {
  Json file;
  std::string why;
  const auto outcome = read_json_object(path_, file, why);
  if (outcome == ReadOutcome::Refused) return err(unreadable_text(path_, why));
  std::lock_guard lock(m_);
  data_ = defaults_;
  if (outcome == ReadOutcome::Ok) {
    // The file wins key by key, at the top level only: defaults {"a":1,"b":2} and a file {"b":3}
    // give {"a":1,"b":3}, while a nested object replaces its default whole. dirty_ stays false, so
    // loading alone writes nothing.
    for (auto& [k, v] : file.items()) data_[k] = v;
    return {};
  }
  if (outcome == ReadOutcome::Damaged) {
    // Keep the user's damaged settings for inspection instead of overwriting them later.
    const std::string aside = path_ + ".corrupt";
    if (::rename(path_.c_str(), aside.c_str()) != 0)
      log_error("Could not move the damaged settings file " + path_ + " aside: " + last_os_error());
    else
      log_error("The settings file " + path_ + " could not be read (" + why + "); it was moved to " + aside);
  }
  return {};
}

Status Store::reload() {
  Json file;
  std::string why;
  const auto outcome = read_json_object(path_, file, why);
  if (outcome == ReadOutcome::Damaged || outcome == ReadOutcome::Refused) return err(unreadable_text(path_, why));
  std::lock_guard lock(m_);
  data_ = defaults_;
  if (outcome == ReadOutcome::Ok)
    for (auto& [k, v] : file.items()) data_[k] = v;
  // Unsaved changes went with the old data, so an automatic save still pending finds nothing to
  // write.
  dirty_ = false;
  return {};
}

std::optional<Json> Store::get(const std::string& key) const {
  std::lock_guard lock(m_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(m_);
    data_[key] = std::move(value);
    dirty_ = true;
  }
  // Outside the block above because schedule_save locks m_ itself, and one thread must not lock a
  // std::mutex twice.
  schedule_save();
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(m_);
  return data_.contains(key);
}

bool Store::remove(const std::string& key) {
  bool was;
  {
    std::lock_guard lock(m_);
    was = data_.erase(key) > 0;
    if (was) dirty_ = true;
  }
  // Removing an absent key neither marks the store dirty nor restarts a pending wait.
  if (was) schedule_save();
  return was;
}

void Store::clear() {
  {
    std::lock_guard lock(m_);
    // Drops the defaults too, unlike reset(); reload() brings them back.
    data_ = Json::object();
    dirty_ = true;
  }
  schedule_save();
}

void Store::reset() {
  {
    std::lock_guard lock(m_);
    data_ = defaults_;
    dirty_ = true;
  }
  schedule_save();
}

Json Store::keys() const {
  std::lock_guard lock(m_);
  Json out = Json::array();
  for (auto& [k, v] : data_.items()) out.push_back(k);
  return out;
}

Json Store::values() const {
  std::lock_guard lock(m_);
  Json out = Json::array();
  for (auto& [k, v] : data_.items()) out.push_back(v);
  return out;
}

Json Store::entries() const {
  std::lock_guard lock(m_);
  Json out = Json::array();
  for (auto& [k, v] : data_.items()) out.push_back(Json::array({k, v}));
  return out;
}

size_t Store::length() const {
  std::lock_guard lock(m_);
  return data_.size();
}

Json Store::snapshot() const {
  std::lock_guard lock(m_);
  return data_;
}

void Store::schedule_save() {
  if (!auto_save_) return;
  // A steady_timer must not be used from two threads at once, so m_ guards it as well as the data.
  std::lock_guard lock(m_);
  // Restarting the wait cancels the pending one: only 100 ms without a change writes.
  timer_.expires_after(kAutoSaveDelay);
  // The weak pointer lets a store go while a wait is pending; it needs a store owned by a
  // shared_ptr, as load() makes it. Changes at 0 and 60 ms lead to one write at about 160 ms, the
  // first wait ending with `ec` set.
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) {
      if (auto s = self->save_if_dirty(); !s) log_error("Automatic save of " + self->path_ + " failed: " + s.error());
    }
  });
}

Status Store::save() {
  std::lock_guard writer(save_m_);
  Json data;
  {
    std::lock_guard lock(m_);
    data = data_;
    // Cleared under the same lock as the copy: a change made during the write sets it again and is
    // not lost.
    dirty_ = false;
  }
  const auto slash = path_.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = create_dirs(path_.substr(0, slash), 0700); !made) return made;
  }
  auto written = write_file_atomic(path_, store_file_text(data), 0600);
  if (!written) {
    std::lock_guard lock(m_);
    // The data is still unsaved, so the next save_if_dirty tries again; no new wait starts here.
    dirty_ = true;
    return written;
  }
  writes_.fetch_add(1);
  return {};
}

Status Store::save_if_dirty() {
  {
    std::lock_guard lock(m_);
    if (!dirty_) return {};
  }
  return save();
}

bool is_store_name(const std::string& path) {
  const auto comps = path_components(path);
  if (comps.empty()) return false;
  // The web view's data and the application's own files share the folder with the stores.
  if (comps.front() == "webview") return false;
  const std::string_view name = comps.back();
  // These names are reserved only at the top of the folder: "token.json" is refused here,
  // "sub/token.json" is not.
  if (comps.size() == 1 && (name == "token.json" || name == "credentials.json")) return false;
  for (std::string_view ext : {std::string_view(".dat"), std::string_view(".json")})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  return false;
}

Result<std::string> StoreRegistry::full_path(const std::string& path) const {
  if (path.empty() || path[0] == '/' || has_parent_component(path) || path.find('\0') != std::string::npos)
    return err("invalid store path " + lf::quoted(path) + ": it must name a file inside the application folder");
  if (!is_store_name(path))
    return err(ErrKind::invalid, "invalid store path " + lf::quoted(path) +
                                     ": a store file's name ends in .dat or .json and is not one of the "
                                     "application's own files");
  return rebuild_path(data_dir_ + "/" + path);
}

Result<std::shared_ptr<Store>> StoreRegistry::load(const std::string& path, bool auto_save, const Json& defaults) {
  auto full = full_path(path);
  if (!full) return err(full.error());
  // Held through the read, so two threads loading one path end up with the same store.
  std::lock_guard lock(m_);
  // A store already loaded keeps its first `auto_save` and `defaults`; those of this call are
  // ignored.
  if (auto it = stores_.find(*full); it != stores_.end()) return it->second;
  auto store = std::make_shared<Store>(io_, *full, auto_save, defaults);
  if (auto read = store->read_initial(); !read) return read.err();
  // Entered only after a good read, so a refused file leaves no store behind and the next load
  // tries again.
  stores_.emplace(*full, store);
  return store;
}

std::shared_ptr<Store> StoreRegistry::find(const std::string& path) const {
  auto full = full_path(path);
  if (!full) return nullptr;
  std::lock_guard lock(m_);
  auto it = stores_.find(*full);
  return it == stores_.end() ? nullptr : it->second;
}

void StoreRegistry::save_all() {
  std::vector<std::shared_ptr<Store>> all;
  {
    std::lock_guard lock(m_);
    // Copying the shared pointers keeps the registry unlocked while the files are written.
    for (auto& [p, s] : stores_) all.push_back(s);
  }
  for (auto& s : all)
    if (auto r = s->save_if_dirty(); !r) log_error("Saving " + s->path() + " at exit failed: " + r.error());
}

}  // namespace lf::platform
