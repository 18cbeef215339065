// Replacing the install folder with the tree of a verified update archive.
//
// The install folder holds the whole program (bin/lumenfold, share/lumenfold/...) and the marker
// file ".lumenfold-install" at its top; every update archive (tar.gz) carries the same layout.
// The archive is unpacked into a staging folder beside the install folder and the two are swapped
// with one rename, so a failure at any step leaves the old program as it was.
#pragma once
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf::update {

inline constexpr const char* kInstallMarker = ".lumenfold-install";

// `configured` when not empty, else LUMENFOLD_INSTALL_DIR, else the executable's folder's parent
// when that folder is "bin", else the executable's folder.
Result<std::string> resolve_install_dir(const std::string& configured);

// Whether this program may replace `install_dir`: not a system package location, carrying the
// marker, and writable together with its parent folder. Answers the reason it may not.
Status check_replaceable(const std::string& install_dir);

// Unpacks a tar.gz into the empty folder `dest`. Refuses absolute or ".." member paths, writes
// through links, links leading outside `dest`, hard links to anything but files unpacked before,
// and members that are not files, folders or links.
Status unpack_archive(std::string_view archive, const std::string& dest);

// check_replaceable, unpack beside the install folder, then swap the new tree in.
Status install_archive(std::string_view archive, const std::string& install_dir);

}  // namespace lf::update
