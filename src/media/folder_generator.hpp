// Creates a shoot folder and its Extras / Aerials / Videos sub-folders.
#pragma once
#include <string>

#include "common/result.hpp"

namespace lf::media {

// `output_dir` may carry the markers "__AERIAL" and "__VIDEO" anywhere; they are removed from
// the whole path, and each asks for its sub-folder (when its flag is on). Answers the created
// folder's path.
Result<std::string> generate_folders(const std::string& output_dir, bool include_extras, bool auto_create_aerials,
                                     bool auto_create_videos);

// The shoot's address part of a shoot-folder name, "_" and the suffix; the suffix alone when
// no address part can be cut out.
std::string derive_subfolder_name(const std::string& name, const std::string& suffix);

}  // namespace lf::media
