// The listing styles of systems other than UNIX and DOS: EPLF, MLSD facts, VMS, OS/2, MVS
// datasets and members (load modules too), AS/400 objects and HP NonStop (Guardian) files.
#pragma once
#include <string_view>

#include "transfer/listing_fields.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer::listing {

enum class Outcome { entry, known, unknown };

// An AS/400 date as written ("28/11/15"): which of the first two numbers is the month is
// decided by the listing's other lines.
struct As400Date {
  bool ambiguous = false;  // written with "/" (month first unless the listing shows otherwise)
  uint64_t first = 0, second = 0, year = 0;
  Clock clock;
};

struct Read {
  Outcome outcome = Outcome::unknown;
  FileEntry entry;
  As400Date as400;
};

inline Read known() { return {Outcome::known, {}, {}}; }
inline Read unknown() { return {}; }
// An entry unless its name is empty or white space; "." and ".." are known lines of no entry.
Read entry_of(FileEntry e);

Read read_eplf(std::string_view line);
Read read_facts(std::string_view line);
Read read_os2(std::string_view line, const Tokens& t);

// "NAME.EXT;3": a VMS name with its version.
bool vms_name(std::string_view s);
Read read_vms(const Tokens& t);
// A line a VMS name-only line continues on: one with no name of its own.
bool vms_continuation(const Tokens& t);

Read read_as400(std::string_view line, const Tokens& t);
// `members`: the listing is of a partitioned dataset's members, where a name alone is a member.
Read read_mvs(const Tokens& t, bool members);
Read read_nonstop(const Tokens& t);

// The header of an MVS member listing ("Name VV.MM ..." or the load-module one).
bool mvs_member_header(const Tokens& t);
// Lines that carry no entry: totals, VMS, MVS and NonStop headers and footers.
bool known_non_entry(const Tokens& t);

}  // namespace lf::transfer::listing
