/*
 * Turns a single line of a non-UNIX listing into an entry, a known line without an entry, or an
 * unknown line, so that a caller can offer a line to one style after another. No reader keeps
 * state between lines; what depends on other lines comes in as an argument (`members`) or goes out
 * beside the entry (`as400`). The readers first test the shape of the fields, then fill a
 * FileEntry and pass it to `entry_of`, which has the last word on the name. Where a name may hold
 * spaces it is cut from the raw line, otherwise it is taken from a token.
 */
#include "transfer/listing_styles.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace lf::transfer::listing {

namespace {

bool usable_name(std::string_view n) { return !n.empty() && !all_space(n); }

// The exact length matters as much as the digits: it is what tells the fixed-width columns of a
// load-module line from ordinary words.
bool hex_digits(std::string_view s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

// Expects text that `hex_digits` has accepted, since nothing is checked here. `c | 0x20` folds
// capitals to small letters: "0001A0" gives 1*256 + 10*16 = 416.
uint64_t hex_value(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return v;
}

// MM-DD-YY, MM-DD-YYYY or YYYY-MM-DD.
bool dos_date_shape(std::string_view s, bool& iso) {
  auto p = split_on(s, '-');
  if (p.size() != 3) return false;
  for (auto part : p)
    if (!all_digits(part)) return false;
  // Four digits in front mean the year comes first: "2024-03-14" sets `iso`, "03-14-24" clears it.
  // `iso` is left untouched when the parts are not three numbers, so callers set it beforehand.
  iso = p[0].size() == 4 && p[1].size() <= 2 && p[2].size() <= 2;
  return iso || (p[0].size() <= 2 && p[1].size() <= 2 && p[2].size() >= 2 && p[2].size() <= 4);
}

// "29-JAN-1996": a month name of another language ("JUI") still makes a date, of month 1.
std::optional<Ymd> vms_date(std::string_view s) {
  auto p = split_on(s, '-');
  if (p.size() != 3 || !is_day(p[0]) || p[1].size() != 3 || !is_year(p[2])) return std::nullopt;
  if (!std::all_of(p[1].begin(), p[1].end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
    return std::nullopt;
  int m = month_number(p[1]);
  return Ymd{digits_value(p[2]), static_cast<uint64_t>(m ? m : 1), digits_value(p[0])};
}

// Blocks used ("9", "9/12"), a size with its unit ("2KB"), or none known ("******").
std::optional<uint64_t> vms_size(std::string_view s) {
  // Asterisks count as a size of 0 and not as a failure; otherwise `read_vms` would refuse the
  // whole line for a field it cannot place.
  if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == '*'; })) return 0;
  auto used = s.substr(0, s.find('/'));
  // At most 15 digits, so that the product with 512 stays within 64 bits. "9/12" uses the part
  // before the slash, 9 * 512 = 4608 bytes, but the part after it must be a number too.
  if (all_digits(used) && used.size() <= 15) {
    if (used.size() < s.size() && !all_digits(s.substr(used.size() + 1))) return std::nullopt;
    return digits_value(used) * 512;
  }
  return unit_size(s);
}

}  // namespace

Read entry_of(FileEntry e) {
  if (e.name == "." || e.name == "..") return known();
  if (!usable_name(e.name)) return unknown();
  return {Outcome::entry, std::move(e), {}};
}

// EPLF: "+i8388621.29609,m824255902,/,\tdev", "+r,s1024,m1700000000,\tphoto.jpg".
Read read_eplf(std::string_view line) {
  // The first tab ends the facts; later tabs belong to the name. With '+' in front the tab is at
  // index 1 or beyond, so `tab - 1` below cannot wrap.
  auto tab = line.find('\t');
  if (line.size() < 2 || line[0] != '+' || tab == std::string_view::npos) return unknown();
  FileEntry e;
  // Facts not handled here, such as "r" or "i8388621.29609", are passed over without refusing the
  // line.
  for (auto fact : split_on(line.substr(1, tab - 1), ',')) {
    if (fact == "/") e.is_dir = true;
    else if (fact.size() > 1 && fact[0] == 's' && all_digits(fact.substr(1))) e.size = digits_value(fact.substr(1));
    else if (fact.size() > 1 && fact[0] == 'm' && all_digits(fact.substr(1)))
      e.modified = approx_from_epoch(digits_value(fact.substr(1)));
  }
  e.name = std::string(line.substr(tab + 1));
  return entry_of(std::move(e));
}

// FNV-1a of the fact's text, never 0 (0 stands for none).
uint64_t unique_key(std::string_view v) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : v) h = (h ^ c) * 1099511628211ull;
  return h == 0 ? 1 : h;
}

// MLSD and MLST facts: "type=file;size=1024;modify=20240105150400; name" (one space, then the
// name exactly). Every fact is optional: an entry without `type` is a file.
Read read_facts(std::string_view line) {
  auto sp = line.find_first_of(" \t");
  if (sp == std::string_view::npos || sp == 0) return unknown();
  auto facts = line.substr(0, sp);
  // Without a "=" before the first blank this is another style, such as a UNIX line starting with
  // its permissions.
  if (facts.find('=') == std::string_view::npos) return unknown();
  FileEntry e;
  std::string type;
  for (auto fact : split_on(facts, ';')) {
    // The ";" that closes the last fact leaves an empty piece after it.
    if (fact.empty()) continue;
    // The first "=" splits the fact, so a value may hold more of them: "type=OS.unix=slink:/a" has
    // the value "OS.unix=slink:/a".
    auto eq = fact.find('=');
    if (eq == std::string_view::npos || eq == 0) return unknown();
    std::string key = ascii_lower(fact.substr(0, eq));
    auto value = fact.substr(eq + 1);
    if (key == "type") {
      // The lower-case copy serves the comparisons; the target is cut from `value` itself, after
      // the 14 characters of the prefix, because paths depend on case.
      type = ascii_lower(value);
      // "OS.unix=slink:TARGET" keeps the target as written
      if (type.rfind("os.unix=slink:", 0) == 0) e.link_target = std::string(value.substr(14));
    }
    else if (key == "size") e.size = parse_unsigned(value).value_or(0);
    else if (key == "unique") e.unique = unique_key(value);
    else if (key == "modify" && value.size() >= 14 && all_digits(value.substr(0, 14)))
      e.modified = approx_millis(digits_value(value.substr(0, 4)), digits_value(value.substr(4, 2)),
                                 digits_value(value.substr(6, 2)), digits_value(value.substr(8, 2)),
                                 digits_value(value.substr(10, 2)));
  }
  // These are the listed folder itself and its parent, the counterparts of "." and "..", whatever
  // name they carry.
  if (type == "cdir" || type == "pdir") return known();
  e.is_dir = type == "dir";
  e.is_link = type == "os.unix=symlink" || type.rfind("os.unix=slink:", 0) == 0;
  // Exactly one separator is skipped, so a name that starts with spaces keeps them.
  e.name = std::string(line.substr(sp + 1));
  return entry_of(std::move(e));
}

// OS/2: "  7356  A   03-14-24  09:05  readme.txt", "     0           DIR   12-11-95   17:58  OS2KRNL".
Read read_os2(std::string_view line, const Tokens& t) {
  if (t.size() < 4 || !all_digits(t[0].text)) return unknown();
  size_t k = 1;
  bool dir = false;
  // Up to three attribute fields may stand between size and date, so the date's index `k` moves:
  // for "7356 A 03-14-24 09:05 readme.txt" it ends at 2.
  auto is_attr = [](std::string_view a) {
    return a == "DIR" || (a.size() <= 4 && std::all_of(a.begin(), a.end(), [](char c) {
                            return c == 'A' || c == 'R' || c == 'H' || c == 'S';
                          }));
  };
  while (k < t.size() && k <= 3 && is_attr(t[k].text)) dir = dir || t[k].text == "DIR", ++k;
  bool iso = false;
  // A year-first date is refused because the date goes on to `parse_dos_ftp_date`, which reads the
  // month first. `k + 2` must exist, since the name follows the time.
  if (k + 2 >= t.size() || !dos_date_shape(t[k].text, iso) || iso || !clock_of(t[k + 1].text)) return unknown();
  FileEntry e;
  e.is_dir = dir;
  e.size = dir ? 0 : digits_value(t[0].text);
  e.modified = parse_dos_ftp_date(t[k].text, t[k + 1].text);
  e.name = std::string(rest_after(line, t[k + 1].end));
  return entry_of(std::move(e));
}

// VMS: "NAME.EXT;3  213/216  29-JAN-1996 03:33:12  [GROUP,OWNER]  (RWED,RWED,RE,)", the size
// and date in either order, the time and the owner optional.
bool vms_name(std::string_view s) {
  auto semi = s.rfind(';');
  return semi != std::string_view::npos && semi > 0 && all_digits(s.substr(semi + 1));
}

// A size, a "%" message or a "[" owner starts with no letter and so continues the entry; "Total of
// 3 files" does not, nor does "123.DAT;1", which has a name of its own.
bool vms_continuation(const Tokens& t) {
  if (t.empty() || vms_name(t[0].text)) return false;
  char c = t[0].text[0];
  return !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

Read read_vms(const Tokens& t) {
  if (t.empty() || !vms_name(t[0].text)) return unknown();
  FileEntry e;
  auto full = t[0].text;
  auto base = full.substr(0, full.rfind(';'));
  // The length test leaves a bare ".DIR" as a plain file name; stripping it would leave an empty
  // name and lose the entry.
  if (base.size() > 4 && iequals(base.substr(base.size() - 4), ".dir")) {
    e.is_dir = true;
    base = base.substr(0, base.size() - 4);
  }
  e.name = std::string(base);
  // A name alone, or with the server's refusal to say more ("%RMS-E-PRV, ...").
  if (t.size() == 1 || t[1].text.front() == '%') return entry_of(std::move(e));
  std::optional<uint64_t> size;
  std::optional<Ymd> date;
  Clock clock{};
  // Ends at the date, which is required. For "213/216 29-JAN-1996 03:33:12" the first pass stores
  // 213 * 512 = 109056, the second stores the date and takes the time along with it.
  for (size_t k = 1; k < t.size() && !date; ++k) {
    auto s = t[k].text;
    if (auto d = vms_date(s)) {
      date = d;
      if (k + 1 < t.size())
        if (auto c = clock_of(t[k + 1].text)) clock = *c, ++k;
      // Sizes may follow the date; the owner and protection are not read.
      for (size_t j = k + 1; j < t.size() && !size; ++j) size = vms_size(t[j].text);
    } else if (!size && (size = vms_size(s))) {
    } else if (s.front() != '[') {
      // Before the date only one size and bracketed owner fields are accepted; a second size ends
      // up here as well.
      return unknown();
    }
  }
  if (!date) return unknown();
  e.size = size.value_or(0);
  e.modified = approx_millis(date->year, date->month, date->day, clock.hour, clock.minute);
  return entry_of(std::move(e));
}

// AS/400: "QSYS  77824 02/23/00 15:09:55 *DIR  RCHASM/", "QPGMR  *MEM  QGPL.FILE/MBR.MBR".
Read read_as400(std::string_view line, const Tokens& t) {
  // Reduces a path to its last part: "QGPL.FILE/MBR.MBR" gives "MBR.MBR", and "RCHASM/" gives
  // "RCHASM" with `dir` set. `dir` is never cleared, so the result of `folder_type` must be stored
  // before the call.
  auto object_name = [](std::string_view n, bool& dir) {
    if (!n.empty() && n.back() == '/') dir = true, n.remove_suffix(1);
    if (auto slash = n.rfind('/'); slash != std::string_view::npos) n = n.substr(slash + 1);
    return std::string(n);
  };
  auto folder_type = [](std::string_view ty) { return ty == "*DIR" || ty == "*LIB" || ty == "*FLR"; };
  // The short form has no size or date, and both stay 0.
  if (t.size() == 3 && t[1].text.size() > 1 && t[1].text[0] == '*') {
    FileEntry e;
    e.is_dir = folder_type(t[1].text);
    e.name = object_name(t[2].text, e.is_dir);
    return entry_of(std::move(e));
  }
  if (t.size() < 6 || !all_digits(t[1].text) || t[4].text.size() < 2 || t[4].text[0] != '*') return unknown();
  char sep = t[2].text.find('/') != std::string_view::npos ? '/' : '.';
  auto p = split_on(t[2].text, sep);
  if (p.size() != 3 || !all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2]) || p[0].size() > 2 ||
      p[1].size() > 2)
    return unknown();
  auto c = clock_of(t[3].text);
  if (!c) return unknown();
  uint64_t a = digits_value(p[0]), b = digits_value(p[1]);
  Read r;
  r.outcome = Outcome::entry;
  // Both numbers are kept as written, and "/" marks them ambiguous even when the first is above
  // 12, since such a line is what shows that the listing puts days first.
  r.as400 = {sep == '/', a, b, dos_year(digits_value(p[2]), p[2].size()), *c};
  // Days first with ".", and with "/" when the first number cannot be a month.
  bool day_first = sep == '.' || a > 12;
  // "02/23/00" gives month 2, day 23; "28/11/15" gives month 11, day 28.
  uint64_t month = day_first ? b : a, day = day_first ? a : b;
  FileEntry e;
  e.size = digits_value(t[1].text);
  e.modified = approx_millis(r.as400.year, month, day, c->hour, c->minute);
  e.is_dir = folder_type(t[4].text);
  e.name = object_name(rest_after(line, t[4].end), e.is_dir);
  auto out = entry_of(std::move(e));
  // `entry_of` returns a Read with an empty `as400`, so the raw date has to be put back.
  out.as400 = r.as400;
  return out;
}

// MVS datasets ("Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"), the members of
// a partitioned one ("Name VV.MM Created Changed Size Init Mod Id"), load-module members
// ("Name Size TTR Alias-of AC Attributes Amode Rmode", sizes in hexadecimal), tape and VSAM
// datasets.
Read read_mvs(const Tokens& t, bool members) {
  auto unquote = [](std::string_view n) {
    if (n.size() >= 2 && n.front() == '\'' && n.back() == '\'') n = n.substr(1, n.size() - 2);
    return std::string(n);
  };
  auto file = [&](std::string_view name) {
    FileEntry e;
    e.name = unquote(name);
    return entry_of(std::move(e));
  };
  if (t.size() == 2 && t[0].text == "Migrated") return file(t[1].text);
  if (t.size() == 3 && t[1].text == "Tape") return file(t[2].text);
  if (t.size() == 4 && t[2].text == "VSAM" && all_digits(t[1].text)) return file(t[3].text);
  // Outside a member listing a lone word proves nothing, so it is not taken for a name.
  if (members && t.size() == 1) return file(t[0].text);
  auto vvmm = [](std::string_view s) {
    return s.size() == 5 && s[2] == '.' && all_digits(s.substr(0, 2)) && all_digits(s.substr(3));
  };
  if (t.size() >= 5 && vvmm(t[1].text) && ymd_of(t[2].text, '/') && ymd_of(t[3].text, '/')) {
    // The fourth field is the date of the last change, the third that of creation. The size column
    // is not read, so `size` stays 0.
    auto d = *ymd_of(t[3].text, '/');
    auto c = clock_of(t[4].text).value_or(Clock{});
    FileEntry e;
    e.modified = approx_millis(d.year, d.month, d.day, c.hour, c.minute);
    e.name = std::string(t[0].text);
    return entry_of(std::move(e));
  }
  // Both size and TTR must have six hexadecimal digits; fewer checks would let ordinary four-word
  // lines through.
  if (t.size() >= 4 && hex_digits(t[1].text, 6) && hex_digits(t[2].text, 6)) {
    FileEntry e;
    e.name = std::string(t[0].text);
    e.size = hex_value(t[1].text);
    return entry_of(std::move(e));
  }
  if (t.size() >= 9 && (ymd_of(t[2].text, '/') || t[2].text == "**NONE**")) {
    FileEntry e;
    // Dsorg and the name are counted from the end, so a line with nine fields instead of ten still
    // yields the right ones. A partitioned dataset ("PO", also "PO-E") is a folder of members.
    auto dsorg = t[t.size() - 2].text;
    e.is_dir = dsorg.substr(0, 2) == "PO";
    if (auto d = ymd_of(t[2].text, '/')) e.modified = approx_millis(d->year, d->month, d->day, 0, 0);
    e.name = unquote(t.back().text);
    return entry_of(std::move(e));
  }
  return unknown();
}

// HP NonStop (Guardian): "NAME  101  528  6-Apr-07 14:21:18  255, 0  \"oooo\"" (file code, end of
// file in bytes, last change, owner group and user, security).
Read read_nonstop(const Tokens& t) {
  if (t.size() < 6 || !all_digits(t[1].text) || !all_digits(t[2].text)) return unknown();
  auto p = split_on(t[3].text, '-');
  // An unknown month name refuses the line here, whereas `vms_date` falls back to month 1.
  if (p.size() != 3 || !is_day(p[0]) || !month_number(p[1]) || !all_digits(p[2]) || p[2].size() != 2)
    return unknown();
  auto c = clock_of(t[4].text);
  // Taken from the end because the owner "255, 0" splits into two tokens while "255,0" is one. The
  // length test keeps a single quote mark from passing as both the opening and the closing one.
  auto sec = t.back().text;
  if (!c || sec.size() < 2 || sec.front() != '"' || sec.back() != '"') return unknown();
  FileEntry e;
  e.name = std::string(t[0].text);
  e.size = digits_value(t[2].text);
  e.modified = approx_millis(dos_year(digits_value(p[2]), 2), static_cast<uint64_t>(month_number(p[1])),
                             digits_value(p[0]), c->hour, c->minute);
  return entry_of(std::move(e));
}

// "Name" alone could be a file, so the next columns must match too.
bool mvs_member_header(const Tokens& t) {
  return t.size() >= 3 && t[0].text == "Name" && (t[1].text == "VV.MM" || (t[1].text == "Size" && t[2].text == "TTR"));
}

bool known_non_entry(const Tokens& t) {
  // The first test takes "total 48" in any case; the longer forms below are matched exactly as
  // written.
  if (t.size() == 2 && iequals(t[0].text, "total") && all_digits(t[1].text)) return true;
  if (t.size() == 2 && t[0].text == "Directory") return true;
  if (t.size() >= 3 && t[0].text == "Total" && (t[1].text == "of" || all_digits(t[1].text))) return true;
  if (t.size() >= 3 && t[0].text == "Grand" && t[1].text == "total") return true;
  if (t.size() >= 2 && t[0].text == "Volume" && t[1].text == "Unit") return true;
  if (t.size() >= 3 && t[0].text == "File" && t[1].text == "Code" && t[2].text == "EOF") return true;
  return mvs_member_header(t);
}

}  // namespace lf::transfer::listing
