// Directory listings of FTP servers: the UNIX long form (and NetWare's), DOS/IIS, OS/2, VMS,
// EPLF, MLSD fact lines, MVS datasets and AS/400 objects, and the date readers that turn
// their dates into ordering keys.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"

namespace lf::transfer {

// One remote entry; `modified` is in milliseconds since the epoch (approximate over FTP).
struct FileEntry {
  std::string name;
  bool is_dir = false;
  uint64_t size = 0;
  uint64_t modified = 0;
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

// A whole listing: VMS entries may take two lines, and a second version of a VMS file keeps
// its ";version" so that it stays apart from the first. `skipped` counts the lines of no
// known form (blank lines, totals, headers and "." / ".." are known).
struct Listing {
  std::vector<FileEntry> entries;
  size_t skipped = 0;
};
Listing parse_listing(const std::vector<std::string>& lines, uint64_t now_secs);
std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs);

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
