// Importing a camera card: copies files and folders into a destination with progress events
// and a cancel that takes effect within one chunk.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::media {

// Set by cancel_import, cleared when an import starts, read between chunks.
extern std::atomic<bool> CANCEL_IMPORT;

inline constexpr size_t kImportChunk = 8u << 20;
inline constexpr const char* kCancelled = "CANCELLED";

using ProgressSink = std::function<void(const Json& payload)>;

struct PendingCopy;
struct Landing;

// The running state of one import, shared by every copy below it.
struct ImportRun {
  ImportRun();
  ~ImportRun();  // waits for the copies handed to the landing thread
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  ProgressSink emit;
  uint64_t total = 0;
  uint64_t copied = 0;
  uint64_t files_total = 0;             // regular files below the sources
  std::atomic<uint64_t> files_done{0};  // whole at the destination (copied, or there already)
  std::chrono::steady_clock::time_point start;
  std::vector<std::pair<uint64_t, int>> devices;  // (st_dev, fd) to flush before success
  std::vector<char> buffer;                        // for copies the kernel cannot do itself
  // The first copy way worth trying per (source st_dev, target st_dev): a card on another file
  // system refuses copy_file_range for every file, so it is asked once a run, not once a file.
  std::map<std::pair<uint64_t, uint64_t>, int> copy_way;
  std::set<std::string> swept;                     // folders already cleared of a killed run's leftovers
  // Complete copies still under their hidden names, flushed and renamed into place on a thread
  // of their own while the next files copy; one flush there covers many small files.
  std::unique_ptr<Landing> landing;
};

// Bytes below `path`, following links to folders (each folder counted once).
uint64_t get_dir_size(const std::string& path);

// The text of a card pulled during an import.
std::string card_removed_text(uint64_t done, uint64_t total);
// The text of an import that stopped on `what` happened, as a pulled card's is said: what, then
// how many of the files landed and that the rest did not.
std::string import_stopped_text(const std::string& what, uint64_t done, uint64_t total);

// Copies one file to `dst` without ever replacing anything: when `dst` (or a later free name)
// already holds the same file or identical bytes the copy is skipped; otherwise the next free
// name "<stem>_<n>.<ext>" is taken. The copy is written under a hidden name and renamed into
// place once flushed, so a copy cut short (cancelled, failed or killed) never shows. A complete
// copy is handed to the run's landing thread; a failure there ends the next copy with its text.
Status copy_with_progress(const std::string& src, const std::string& dst, ImportRun& run);

// Waits until every copy handed over is flushed and renamed into place (the next free name
// when its own was taken meanwhile, nothing when that name holds the same bytes). Answers the
// first failure; after one, nothing more lands.
Status finish_landing(ImportRun& run);

// Copies the contents of `src` into `dst` (created when missing).
Status copy_dir_recursive_with_progress(const std::string& src, const std::string& dst, ImportRun& run);

// The whole import: answers "CANCELLED", an OS error text, or success once every copied file is
// on the disk. A failure after the card holding the sources left the mount table (or was
// replaced by another volume) answers as not_found "The card was removed: N of M files copied,
// the rest not copied".
Status copy_media(const std::vector<std::string>& sources, const std::string& destination, ProgressSink emit);

}  // namespace lf::media
