// Writing the sorting to disk: committing stacks into room folders, and moving, renaming and
// deleting the items of a sorted shoot. No move ever replaces a file already at its target.
#pragma once
#include <string>
#include <vector>

#include "common/result.hpp"
#include "media/asset.hpp"

namespace lf::media {

// Moves one file or folder to `destination`, or, when that name is taken by another file, to
// the next free name beside it. A rename where it can; across volumes a durable copy of a
// regular file, then removal of the source. Answers where the file now is, or
// "Copy failed: <cause>" / "Delete failed: <cause>".
Result<std::string> move_file(const std::string& source, const std::string& destination);

// One exposure of one item placed by a commit: moved there, or copied there from `from`.
struct Placement {
  std::string id, from, to;
  bool moved = false;
};

struct CommitOutcome {
  Status status;
  // everything placed before a failure: the page keeps only what is still unsorted
  std::vector<Placement> placed;
};

// Moves every exposure of every item into its room's folder of `output_folder`. An exposure
// placed earlier in the same commit, and every exposure of an item marked in `copies` (a reel
// copy), is copied instead.
CommitOutcome commit_sorted_stacks(const std::vector<AssetItem>& stacks, const std::string& output_folder,
                                   const std::vector<bool>& copies = {});

// Moves `files` into `target_room`'s folder of `shoot_folder`; answers the paths handled.
Result<std::vector<std::string>> move_sorted_asset(const std::string& shoot_folder,
                                                   const std::vector<std::string>& files,
                                                   const std::string& target_room);

// Moves `files` back into the Unsorted folder `target_dir`; answers the paths handled.
Result<std::vector<std::string>> unsort_asset(const std::vector<std::string>& files, const std::string& target_dir);

// Renames the item's file (video, folder) or each of its exposures (stack) in place.
Status rename_asset(const AssetItem& stack, const std::vector<std::string>& new_names);

// Deletes the item's exposures, or a folder item with everything in it, for good. Goes on
// past a failed exposure and joins the failures with " | ".
Status delete_asset(const AssetItem& stack);

}  // namespace lf::media
