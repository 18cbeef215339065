// The key-value settings store: one JSON object per file, one instance per path and process,
// saved 100 ms after the last change and once more at exit.
#pragma once
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::platform {

class Store : public std::enable_shared_from_this<Store> {
 public:
  Store(boost::asio::io_context& io, std::string path, bool auto_save, Json defaults);

  const std::string& path() const { return path_; }

  // Nothing when the key is absent; a stored null is a value.
  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool has(const std::string& key) const;
  bool remove(const std::string& key);  // true when the key was there
  void clear();
  void reset();  // back to the defaults given at load
  Json keys() const;
  Json values() const;
  Json entries() const;
  size_t length() const;

  // Reads the file at first load: a missing file gives the defaults; one that cannot be read
  // or parsed is moved aside to "<path>.corrupt" (replacing an older copy) first. Something
  // that is not a regular file, or a file past the size cap, is left alone and refused.
  Status read_initial();
  // Re-reads the file; a damaged file is reported and the store stays as it was.
  Status reload();
  // Writes the whole store now: pretty-printed, two spaces, no trailing line break.
  Status save();
  // Saves when something changed since the last save (at exit).
  Status save_if_dirty();

  // How many times the file was written (for tests of the automatic save).
  unsigned writes() const { return writes_.load(); }

 private:
  void schedule_save();
  Json snapshot() const;

  boost::asio::io_context& io_;
  const std::string path_;
  const bool auto_save_;
  const Json defaults_;
  mutable std::mutex m_;
  Json data_ = Json::object();
  bool dirty_ = false;
  boost::asio::steady_timer timer_;
  std::mutex save_m_;  // one writer of the file at a time
  std::atomic<unsigned> writes_{0};
};

// The text the store writes for `data`.
std::string store_file_text(const Json& data);

// A store file: a name ending in ".dat" or ".json", outside the web view's data folder and
// other than the application's own files (token.json, credentials.json).
bool is_store_name(const std::string& path);

// One key of a store file read straight from disk, without loading the store: nothing when the
// file or the key is missing or the file cannot be read.
std::optional<Json> read_store_value(const std::string& file, const std::string& key);

class StoreRegistry {
 public:
  StoreRegistry(boost::asio::io_context& io, std::string data_dir) : io_(io), data_dir_(std::move(data_dir)) {}

  // `path` is relative to the application folder (".settings.dat"); ".." and absolute paths are
  // refused, and so is anything but a store file (see is_store_name). The first load of a path reads the file; later loads answer the same store.
  Result<std::shared_ptr<Store>> load(const std::string& path, bool auto_save, const Json& defaults);
  std::shared_ptr<Store> find(const std::string& path) const;
  // At exit or before a restart: saves every store that changed.
  void save_all();

 private:
  Result<std::string> full_path(const std::string& path) const;
  boost::asio::io_context& io_;
  std::string data_dir_;
  mutable std::mutex m_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

}  // namespace lf::platform
