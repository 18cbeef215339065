#include "storage/trash_record.hpp"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "common/capped_read.hpp"
#include "common/json_util.hpp"
#include "common/os_error.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"
#include "storage/path_checks.hpp"

namespace lf::storage {
namespace {

using PlainJson = nlohmann::json;

// Accepts {"entries":{name:uint,...}, other members skipped} or [{name:uint,...}]; anything
// else (entries missing or repeated, a value that is not a non-negative integer) fails.
class RecordSax : public nlohmann::json_sax<PlainJson> {
 public:
  std::map<std::string, uint64_t> entries;
  int entries_seen = 0;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override {
    if (in_entries_ && depth_ == 2) {
      if (v < 0) return false;
      entries[name_] = static_cast<uint64_t>(v);
      return true;
    }
    return scalar();
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (in_entries_ && depth_ == 2) {
      entries[name_] = v;
      return true;
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      outer_ = Outer::Object;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && (outer_ == Outer::Array || entries_next_)) {
      if (outer_ == Outer::Array && ++array_elems_ > 1) return false;
      entries_next_ = false;
      if (++entries_seen > 1) return false;
      in_entries_ = true;
      depth_ = 2;
      return true;
    }
    if (in_entries_ && depth_ == 2) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (in_entries_ && depth_ == 2) in_entries_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      outer_ = Outer::Array;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && (outer_ == Outer::Array || entries_next_)) return false;
    if (in_entries_ && depth_ == 2) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 0 && outer_ == Outer::Array && array_elems_ != 1) return false;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1 && outer_ == Outer::Object) entries_next_ = (k == "entries");
    else if (in_entries_ && depth_ == 2) name_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Outer { None, Object, Array };

  // A plain value: fine inside a skipped member, wrong anywhere the record needs structure.
  bool scalar() {
    if (depth_ == 0) return false;
    if (in_entries_ && depth_ == 2) return false;
    if (depth_ == 1) {
      if (outer_ == Outer::Array) return false;
      if (entries_next_) return false;
    }
    return true;
  }

  Outer outer_ = Outer::None;
  int depth_ = 0;
  int array_elems_ = 0;
  bool in_entries_ = false;
  bool entries_next_ = false;
  std::string name_;
};

}  // namespace

std::optional<TrashManifest> parse_manifest(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // no BOM in JSON
  if (json_too_deep_at(text)) return std::nullopt;
  RecordSax sax;
  const bool ok = PlainJson::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok || sax.entries_seen != 1) return std::nullopt;
  return TrashManifest{std::move(sax.entries)};
}

Result<std::string> encode_manifest(const TrashManifest& manifest) {
  try {
    PlainJson inner = PlainJson::object();
    for (const auto& [name, secs] : manifest.entries) inner[name] = secs;
    PlainJson outer = PlainJson::object();
    outer["entries"] = std::move(inner);
    return outer.dump();
  } catch (const std::exception& e) {
    return err(std::string("Could not encode the trash record: ") + e.what());
  }
}

Result<TrashManifest> load_manifest(const std::string& trash_dir) {
  const std::string path = trash_dir + "/" + kRecordName;
  // No links followed, and a FIFO or device is refused without blocking on it.
  auto text = read_regular_file(path, kMaxRecordBytes, false);
  if (!text) {
    if (text.is(ErrKind::invalid) || text.is(ErrKind::too_large))
      return err(text.kind(), "The Trash record " + quote_path(path) + " could not be read: " + text.error() +
                                  ". Nothing was changed; remove or replace that file.");
    return TrashManifest{};
  }
  auto parsed = parse_manifest(*text);
  return parsed ? std::move(*parsed) : TrashManifest{};
}

TrashManifest read_manifest(const std::string& trash_dir) {
  auto loaded = load_manifest(trash_dir);
  return loaded ? std::move(loaded).value() : TrashManifest{};
}

size_t record_unlisted_items(const std::string& trash_dir, TrashManifest& manifest, uint64_t now) {
  auto names = list_folder(trash_dir);
  if (!names) return 0;
  size_t added = 0;
  for (const auto& name : *names) {
    // A copy still being written under its hidden name is not a Trash item yet.
    if (name == kRecordName || name == kRecordTmpName || is_staging_name(name) || !is_valid_utf8(name)) continue;
    if (manifest.entries.emplace(name, now).second) ++added;
  }
  return added;
}

std::string record_not_saved_text(const std::string& write_error) {
  return "trash record (The Trash record could not be saved: " + write_error + ")";
}

Status write_manifest(const std::string& trash_dir, const TrashManifest& manifest) {
  auto encoded = encode_manifest(manifest);
  if (!encoded) return err(encoded.error());
  const std::string& data = *encoded;

  const int dfd = ::open(trash_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return err("Could not open the temporary trash record: " + last_os_error());
  auto fail = [&](const char* what, int e) {
    ::close(dfd);
    return err(std::string(what) + os_error_text(e));
  };
  // A stale temporary, or a link planted in its place, is removed rather than written through.
  if (::unlinkat(dfd, kRecordTmpName, 0) != 0 && errno != ENOENT)
    return fail("Could not open the temporary trash record: ", errno);
  const int fd = ::openat(dfd, kRecordTmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Could not open the temporary trash record: ", errno);
  // A half-written temporary is never left behind.
  auto fail_written = [&](const char* what, int e) {
    ::close(fd);
    ::unlinkat(dfd, kRecordTmpName, 0);
    return fail(what, e);
  };
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_written("Could not write the trash record: ", errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail_written("Could not flush the trash record: ", errno);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlinkat(dfd, kRecordTmpName, 0);
    return fail("Could not write the trash record: ", e);
  }
  // rename replaces a link at the record's name itself, never the file it points to.
  if (::renameat(dfd, kRecordTmpName, dfd, kRecordName) != 0) {
    const int e = errno;
    ::unlinkat(dfd, kRecordTmpName, 0);
    return fail("Could not replace the trash record: ", e);
  }
  ::fsync(dfd);
  ::close(dfd);
  return {};
}

}  // namespace lf::storage
