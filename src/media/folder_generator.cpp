/*
 * Turns a requested path with markers into a shoot folder and its sub-folders. generate_folders
 * notes which markers are present, refuses a path with a part that would be lost without them,
 * strips them, creates the folder and then the sub-folders asked for. Sub-folder names come from
 * derive_subfolder_name, which works on the folder's own name, so the markers must be gone before
 * that name is taken.
 */
#include "media/folder_generator.hpp"

#include <optional>
#include <vector>

#include "common/app_paths.hpp"
#include "common/json_util.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"

namespace lf::media {

namespace {

void remove_all(std::string& s, const std::string& what) {
  // Searches from the start after each cut, because a cut can join a new marker:
  // "__AE__AERIALRIAL" becomes "__AERIAL" and then nothing. The text to remove must not be empty,
  // or the loop would not end.
  for (size_t pos; (pos = s.find(what)) != std::string::npos;) s.erase(pos, what.size());
}

// The last component the way a path library names it: "." parts and trailing slashes do not
// count; a path ending in ".." or with no component has no name.
std::optional<std::string> file_name(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

void remove_markers(std::string& s) {
  remove_all(s, "__AERIAL");
  remove_all(s, "__VIDEO");
}

// A component that only its markers kept from being empty, "." or "..": without them the path
// would lead elsewhere (out/.__AERIAL./x is out/../x).
std::optional<std::string> emptied_component(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    std::string bare = part;
    remove_markers(bare);
    // Only parts changed by the removal are refused; the empty part before a leading slash or a
    // plain ".." passes.
    if (bare != part && (bare.empty() || bare == "." || bare == "..")) return part;
    start = end + 1;
  }
  return std::nullopt;
}

bool ascii_digits_only(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// For "1042_0501_12 Oak_Client" and "Extras", the pieces from the third up to the client give "12
// Oak_Extras"; with "_SDRush" at the end of the name the result is the same.
std::string derive_subfolder_name(const std::string& name, const std::string& suffix) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = name.find('_', start);
    parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (parts.size() < 3 || !ascii_digits_only(parts.front())) return suffix;
  // The client's name is last; a rush shoot carries "SDRush" after it.
  const std::string& last = parts.back();
  const bool rush = last.size() == 6 && lower_ascii(last) == "sdrush";
  parts.resize(parts.size() - (rush ? 2 : 1));
  // Checked again after the cut: "1042_0501_Client" has three pieces but only two without the
  // client, so no address is left.
  if (parts.size() < 3) return suffix;
  std::string address;
  for (size_t i = 2; i < parts.size(); ++i) {
    if (i > 2) address += '_';
    address += parts[i];
  }
  return address.empty() ? suffix : address + "_" + suffix;
}

Result<std::string> generate_folders(const std::string& output_dir, bool include_extras, bool auto_create_aerials,
                                     bool auto_create_videos) {
  log_line("📁 [FOLDERS] Creating shoot folder " + lossy_utf8(output_dir));
  // Read from output_dir, since target loses the markers below.
  const bool aerial = output_dir.find("__AERIAL") != std::string::npos;
  const bool video = output_dir.find("__VIDEO") != std::string::npos;
  if (auto part = emptied_component(output_dir))
    return err(ErrKind::invalid, "Failed to create folder: the name " + lf::quoted(lossy_utf8(*part)) +
                                     " leaves no folder name once its markers are removed");
  std::string target = output_dir;
  remove_markers(target);

  auto name = file_name(target);
  // A name that is not UTF-8 is not cut up; its sub-folders get the bare suffix.
  if (name && !is_valid_utf8(*name)) name.reset();

  if (auto made = create_dirs(target); !made) return err("Failed to create folder: " + made.error());

  auto sub = [&](const char* suffix) {
    const std::string folder = name ? derive_subfolder_name(*name, suffix) : std::string(suffix);
    (void)create_dirs(join(target, folder));  // a sub-folder that cannot be made is not fatal
  };
  // Extras depends on its flag alone; the other two need both marker and flag.
  if (include_extras) sub("Extras");
  if (aerial && auto_create_aerials) sub("Aerials");
  if (video && auto_create_videos) sub("Videos");
  return lossy_utf8(target);
}

}  // namespace lf::media
