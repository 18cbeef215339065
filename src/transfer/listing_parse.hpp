// The LIST line grammar of FTP servers (UNIX long form and DOS form) and the two date
// readers that turn their date fields into ordering keys.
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

// The name and folder flag of one LIST line, or nothing for a line of neither form and for
// the names "", "." and "..".
std::optional<ParsedName> parse_ftp_entry(std::string_view line);

// A whole entry (size and date too) from one LIST line.
std::optional<FileEntry> parse_list_line(std::string_view line, uint64_t now_secs);
std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs);

struct UnixDate {
  uint64_t secs = 0;
  uint64_t millis = 0;
};

// `now_secs` gives the year of a date written with a time instead of a year.
UnixDate parse_unix_ftp_date(std::string_view month, std::string_view day, std::string_view time_or_year,
                             uint64_t now_secs);
uint64_t parse_dos_ftp_date(std::string_view date, std::string_view time);

uint64_t now_epoch_secs();

}  // namespace lf::transfer
