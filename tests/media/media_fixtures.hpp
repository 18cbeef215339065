// Building photo folders for the media tests: copies of real camera files and generated
// images with rewritten EXIF (one exiftool run per batch), and answers read back as JSON.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace lf::test {

struct PhotoSpec {
  std::string path;
  std::string exposure;  // "1/250"; empty: leave as is
  std::string datetime;  // "2024:05:01 10:00:00"; empty: leave as is
};

// Copies `source` to `path` (writable).
inline void copy_file(const std::string& source, const std::string& path) {
  write_file(path, read_file(source));
  ::chmod(path.c_str(), 0644);
}

// Rewrites ExposureTime and DateTimeOriginal of every listed file with one exiftool run.
inline void set_exif(const std::vector<PhotoSpec>& photos) {
  TempDir args_dir;
  std::string args;
  for (size_t i = 0; i < photos.size(); ++i) {
    args += "-q\n-m\n-overwrite_original\n";
    if (!photos[i].exposure.empty()) args += "-ExposureTime=" + photos[i].exposure + "\n";
    if (!photos[i].datetime.empty()) args += "-DateTimeOriginal=" + photos[i].datetime + "\n";
    args += photos[i].path + "\n";
    if (i + 1 < photos.size()) args += "-execute\n";
  }
  write_file(args_dir / "args", args);
  auto r = run_program({"exiftool", "-@", args_dir / "args"});
  ASSERT_EQ(r.status, 0) << r.err;
}

// A small image without any EXIF, made by ImageMagick.
inline void make_plain_jpeg(const std::string& path) {
  auto r = run_program({"convert", "-size", "8x8", "xc:gray", path});
  ASSERT_EQ(r.status, 0) << r.err;
}

inline void set_mtime(const std::string& path, int64_t secs, long nsec = 0) {
  struct timespec t[2] = {{secs, nsec}, {secs, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The one answer line of a single invoke: JSON, or the error text after "ERR ".
struct Invoked {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

inline Invoked invoke_one(const std::string& command, const nlohmann::json& args) {
  auto r = invoke({command, args.dump()});
  Invoked out;
  for (const auto& line : r.lines()) {
    if (line.rfind("EVENT ", 0) == 0) continue;
    if (line.rfind("ERR ", 0) == 0) {
      out.error = line.substr(4);
      return out;
    }
    out.ok = true;
    out.value = nlohmann::json::parse(line);
    return out;
  }
  ADD_FAILURE() << "no answer from " << command << ": " << r.err;
  return out;
}

inline std::vector<std::string> names_of(const nlohmann::json& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    const std::string s = p.get<std::string>();
    out.push_back(s.substr(s.find_last_of('/') + 1));
  }
  return out;
}

}  // namespace lf::test
