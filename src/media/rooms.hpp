// The ten rooms of a shoot, where each lives inside a shoot folder, and the sorted-shoot scan.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "media/asset.hpp"

namespace lf::media {

// In the order the sorted-shoot scan reads them.
inline constexpr std::array<std::string_view, 10> kRooms = {
    "Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Fizz1", "Fizz2", "Fizz3", "Sun Cover", "Reference"};
inline constexpr std::string_view kUnsorted = "Unsorted";

// The first sub-folder of `folder`, in listing order, whose UTF-8 name ends with `suffix`
// (a link to a folder counts).
std::optional<std::string> find_existing_folder_with_suffix(const std::string& folder, std::string_view suffix);

// The folder of `room` inside `shoot`; "Main" and every label that is no room give `shoot`.
// Creates nothing.
std::string resolve_room_dir(const std::string& shoot, std::string_view room);

// The ten (room, folder) pairs of `shoot`, in room order.
std::vector<std::pair<std::string, std::string>> room_folders(const std::string& shoot);

// Reads every existing room folder once, in room order, into items carrying their room.
// Fails with "MISSING_SHOOT" or the listing error of a room folder.
Result<std::vector<AssetItem>> scan_sorted_shoot(const std::string& shoot);

}  // namespace lf::media
