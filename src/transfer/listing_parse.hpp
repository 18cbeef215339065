// Directory listings of FTP servers: the UNIX long form (and NetWare's), DOS/IIS, and through
// listing_styles OS/2, VMS, EPLF, MLSD fact lines, MVS, AS/400 and HP NonStop; and the date
// readers that turn their dates into ordering keys.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"

namespace lf::transfer {

// One remote entry; `modified` is in milliseconds since the epoch (approximate over FTP).
// The flags stand together: a million entries are held at once.
struct FileEntry {
  std::string name;
  uint64_t size = 0;
  uint64_t modified = 0;
  bool is_dir = false;
  // A link on the server: `is_dir` and `size` are then the link's own until it is resolved;
  // `link_target` is what it points to where the listing says (LIST "->", MLSD "slink:").
  bool is_link = false;
  std::string link_target;
  // The server's identity of what the entry leads to (MLSD `unique`, hashed; 0: none given):
  // two paths of one folder carry the same.
  uint64_t unique = 0;
};

Json to_json(const FileEntry& e);

// Digits with an optional leading "+", fitting in 64 bits; anything else is not a number.
std::optional<uint64_t> parse_unsigned(std::string_view s);

struct ParsedName {
  std::string name;
  bool is_dir = false;
};

// The name and folder flag of one listing line, or nothing for a line of no known form and
// for the names "", "." and "..".
std::optional<ParsedName> parse_ftp_entry(std::string_view line);

// A whole entry (size and date too) from one listing line. Names are the server's bytes.
std::optional<FileEntry> parse_list_line(std::string_view line, uint64_t now_secs);

// A listing of more entries than this is refused: a million is far past any real shoot, and
// the page could not show many more.
inline constexpr size_t kMaxListingEntries = 1'000'000;

// A whole listing: VMS entries may take two lines, and a second version of a VMS file keeps
// its ";version" so that it stays apart from the first; a single name after an MVS member
// header is a member; AS/400 dates read day first when the listing's lines show it. `skipped`
// counts the lines of no known form (blank lines, totals, headers and "." / ".." are known).
// Reading stops at the entry past `max_entries`, with `too_many` set.
struct Listing {
  std::vector<FileEntry> entries;
  size_t skipped = 0;
  bool too_many = false;
};
// `body` is the listing as received: lines ended by LF, CR LF or nothing at the end.
Listing parse_listing_text(std::string_view body, uint64_t now_secs, size_t max_entries = kMaxListingEntries);

// The same reading fed the listing's bytes as they arrive, so that the whole text is never
// held: a line cut at the end of a piece waits for the rest, a lone VMS name for its next line.
class ListingReader {
 public:
  explicit ListingReader(uint64_t now_secs, size_t max_entries = kMaxListingEntries);
  ListingReader(ListingReader&&) = delete;
  ~ListingReader();
  void reserve(size_t entries);
  void feed(std::string_view bytes);
  // Whether reading has stopped at the entry past `max_entries`.
  bool full() const;
  // The listing, once every byte has been fed.
  Listing finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};
Listing parse_listing(const std::vector<std::string>& lines, uint64_t now_secs);
std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs);

// Appends the entries as the JSON array the page reads (the keys of `to_json`, in order),
// written directly: a million entries as a tree of values would take several times their size.
void append_entries_json(std::string& out, const std::vector<FileEntry>& entries);

struct UnixDate {
  uint64_t secs = 0;
  uint64_t millis = 0;
};

// `now_secs` gives the year of a date written with a time instead of a year.
UnixDate parse_unix_ftp_date(std::string_view month, std::string_view day, std::string_view time_or_year,
                             uint64_t now_secs);
// MM-DD-YY (a year of three or four digits is taken as written), time with AM/PM or in
// 24 hours.
uint64_t parse_dos_ftp_date(std::string_view date, std::string_view time);

uint64_t now_epoch_secs();

}  // namespace lf::transfer
