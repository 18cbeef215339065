// Listing lines of every form servers send, the date readers, and the reversible form of
// names that are not UTF-8.
#include "transfer/listing_parse.hpp"

#include <gtest/gtest.h>

#include <set>

#include "common/utf8.hpp"
#include "listing_expect.hpp"

using namespace lf::transfer;
using lf::transfer::testing::expect_entries;
using lf::transfer::testing::key;
using lf::transfer::testing::kNow;

namespace {

// Checks the listing reader form by form, with literal lines beside the exact name, kind, size and
// date key each must give. Single lines go through parse_list_line or through expect_lines, which
// wraps each in its own listing; forms whose lines belong together go to expect_entries as one
// listing. The date readers and the number reader are also called directly, and the last test
// covers the escaping of names that are not UTF-8. Expected dates share one arithmetic, either
// written out here or built by key.
constexpr uint64_t kYearNow = (2023 - 1970) * 31'536'000ull;

// Dates are ordering keys, not true Unix times: a year is 365 days (31'536'000 s), a month a
// twelfth of that (2'628'000 s), and month and day are not reduced by one. Jan 1 1970 is therefore
// 2'628'000 + 86'400 = 2'714'400 s, or 2'714'400'000 ms.
uint64_t ms(uint64_t secs) { return secs * 1000; }

// The input and its expected entry. Tests that pass several lines as one listing leave `line`
// empty, since expect_entries compares only the other four members.
struct LineCase {
  const char* line;
  const char* name;
  bool is_dir;
  uint64_t size;
  uint64_t modified;
};

}  // namespace

TEST(ListingParse, LinesGiveExactEntries) {
  // The odd rows fix what unreadable parts become: month "Foo" and day "x" count as 1, a year
  // before 1970 adds nothing, size "-5" is 0, and "1:2:3" still selects the clock's year but adds
  // no hours or minutes. In DOS times 12:10AM is hour 0 and 12:00PM is hour 12.
  const LineCase cases[] = {
      {"drwxr-xr-x 2 u g 4096 Jan 5 12:30 My Folder", "My Folder", true, 4096,
       ms(2'628'000 + 5 * 86'400 + 12 * 3600 + 30 * 60 + kYearNow)},
      {"-rw-r--r-- 1 u g 100 Jan 01 2020 report 2020.pdf", "report 2020.pdf", false, 100,
       ms(2'628'000 + 86'400 + 50 * 31'536'000ull)},
      {"lrwxrwxrwx 1 u g 7 Mar 3 2021 link -> target", "link", false, 7,
       ms(3 * 2'628'000 + 3 * 86'400 + 51 * 31'536'000ull)},
      {"drwxr-xr-x 3 u g 4096 Mar 3 2021 2021 photos", "2021 photos", true, 4096,
       ms(3 * 2'628'000 + 3 * 86'400 + 51 * 31'536'000ull)},
      {"-rw-r--r-- 1 u g 2048 Jun 7 10:30 10:30 meeting.jpg", "10:30 meeting.jpg", false, 2048,
       ms(6 * 2'628'000 + 7 * 86'400 + 10 * 3600 + 30 * 60 + kYearNow)},
      {"-rw-r--r-- 1 u g 1 Jan 1 1970 epoch.txt", "epoch.txt", false, 1, 2'714'400'000},
      {"-rw-r--r-- 1 u g +12 Foo x 1969 odd", "odd", false, 12, ms(2'628'000 + 86'400)},
      {"-rw-r--r-- 1 u g -5 JAN 2 1:2:3 neg", "neg", false, 0, ms(2'628'000 + 2 * 86'400 + kYearNow)},
      // One space separates the date from the name; the name's own spaces stay.
      {"-rw-r--r-- 1 u g 9 Dec 31 2000   spaced name  \r", "  spaced name  ", false, 9,
       ms(12 * 2'628'000 + 31 * 86'400 + 30 * 31'536'000ull)},
      // Any Unicode white space separates fields (here a no-break space and an ideographic space).
      {"-rw-r--r--\u00a01 u g 5 Feb\u30002 2001 wide", "wide", false, 5, ms(2 * 2'628'000 + 2 * 86'400 + 31 * 31'536'000ull)},
      {"03-14-24 09:05PM <DIR> Kitchen", "Kitchen", true, 0,
       ms(3 * 2'628'000 + 14 * 86'400 + 21 * 3600 + 5 * 60 + 54 * 31'536'000ull)},
      {"01-05-24 03:04PM <DIR> Photos", "Photos", true, 0,
       ms(2'628'000 + 5 * 86'400 + 15 * 3600 + 4 * 60 + 54 * 31'536'000ull)},
      {"01-05-24 12:10AM 2048 img2048.jpg", "img2048.jpg", false, 2048,
       ms(2'628'000 + 5 * 86'400 + 10 * 60 + 54 * 31'536'000ull)},
      {"03-14-24 09:05PM 1024 photo 1024.jpg", "photo 1024.jpg", false, 1024,
       ms(3 * 2'628'000 + 14 * 86'400 + 21 * 3600 + 5 * 60 + 54 * 31'536'000ull)},
      {"12-01-99 12:00PM 7 noon.txt", "noon.txt", false, 7, ms(12 * 2'628'000 + 86'400 + 12 * 3600 + 29 * 31'536'000ull)},
      {"01-05-24 03:04PM 100 a b c d e f", "a b c d e f", false, 100,
       ms(2'628'000 + 5 * 86'400 + 15 * 3600 + 4 * 60 + 54 * 31'536'000ull)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = parse_list_line(c.line, kNow);
    // Stops the test here on an empty result, because the checks below dereference it.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->is_dir, c.is_dir);
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(e->modified, c.modified);
    // parse_ftp_entry takes no clock, yet it must agree with parse_list_line on the name and on
    // what is a folder.
    auto p = parse_ftp_entry(c.line);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->is_dir, c.is_dir);
  }
}

// Covers summary and blank lines, the entries "." and "..", lines whose name is missing or just
// "\r", and a DOS date that does not start with a digit. Both readers must refuse them.
TEST(ListingParse, LinesThatGiveNothing) {
  for (const char* line : {"total 12", "", "   ", "drwxr-xr-x 2 u g 4096 Jan 5 12:30 .",
                           "drwxr-xr-x 2 u g 4096 Jan 5 12:30 ..", "01-05-24 03:04PM <DIR> .",
                           "01-05-24 03:04PM <DIR>", "x1-05-24 03:04PM 10 a.jpg", "drwxr-xr-x 2 u g 4096 Jan 5 12:30 \r"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parse_list_line(line, kNow).has_value());
    EXPECT_FALSE(parse_ftp_entry(line).has_value());
  }
}

TEST(ListingParse, EntryJsonKeepsKeyOrder) {
  auto e = parse_list_line("03-14-24 09:05PM <DIR> Kitchen", kNow);
  ASSERT_TRUE(e);
  // The whole text is compared, so a new, missing or moved key fails. The date is 3 * 2'628'000 +
  // 14 * 86'400 + 21 * 3600 + 5 * 60 + 54 * 31'536'000 = 1'712'113'500 s, times 1000.
  EXPECT_EQ(to_json(*e).dump(), R"({"name":"Kitchen","is_dir":true,"size":0,"modified":1712113500000})");
}

TEST(ListingParse, DosDateRules) {
  // Month and day are not checked against the calendar: 13 and 45 go straight into the sum. The
  // empty time adds nothing, and year 99 is 1999, 29 years after 1970.
  EXPECT_EQ(parse_dos_ftp_date("13-45-99", ""), ms(13 * 2'628'000 + 45 * 86'400 + 29 * 31'536'000ull));
  // A date without three parts joined by dashes gives 0, even when the time is readable.
  EXPECT_EQ(parse_dos_ftp_date("2024-01", "10:00AM"), 0u);
  EXPECT_EQ(parse_dos_ftp_date("1/2/24", "10:00AM"), 0u);
  const uint64_t base = 2'628'000 + 86'400 + 30 * 31'536'000ull;  // 01-01-2000
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "12:00"), ms(base + 12 * 3600));    // 24-hour: noon
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "14:30"), ms(base + 14 * 3600 + 30 * 60));
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "12:30PM"), ms(base + 12 * 3600 + 30 * 60));
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "1:2"), ms(base));                  // shorter than 4 characters
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "10:00:00"), ms(base + 10 * 3600));  // seconds left out
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "12:05AM"), ms(base + 5 * 60));
  // An unreadable hour counts as 0, and PM then adds twelve, so the minutes still apply: 12:05.
  EXPECT_EQ(parse_dos_ftp_date("01-01-70", "xx:05PM"), ms(2'628'000 + 86'400 + 12 * 3600 + 5 * 60));
  // Month and day fall back to 1 and the year to 1970, so this gives the smallest ordinary key and
  // not the 0 of a date with the wrong shape.
  EXPECT_EQ(parse_dos_ftp_date("ab-cd-ef", ""), ms(2'628'000 + 86'400));
  // Four digits are the year itself; three count from 1900.
  EXPECT_EQ(parse_dos_ftp_date("01-06-1979", ""), key(1979, 1, 6));
  EXPECT_EQ(parse_dos_ftp_date("01-01-2024", ""), key(2024, 1, 1));
  // 103 is 1900 + 103 = 2003.
  EXPECT_EQ(parse_dos_ftp_date("04-23-103", "10:57"), key(2003, 4, 23, 10, 57));
}

TEST(ListingParse, UnixDateRules) {
  auto d = parse_unix_ftp_date("dec", "31", "1999", kNow);
  // The first 31'536'000 is December, 12 * 2'628'000, which happens to equal one year of seconds;
  // the years are the last term.
  EXPECT_EQ(d.secs, 31'536'000ull + 31 * 86'400 + 29 * 31'536'000ull);
  EXPECT_EQ(d.millis, d.secs * 1000);
  EXPECT_EQ(parse_unix_ftp_date("January", "1", "2020", kNow).secs, 2'628'000u + 86'400 + 50 * 31'536'000ull);
  EXPECT_EQ(parse_unix_ftp_date("Jan", "1", "1969", kNow).secs, 2'628'000u + 86'400);
  // The colon alone makes the third field a time, so the year comes from the clock, while the
  // unreadable digits add nothing.
  EXPECT_EQ(parse_unix_ftp_date("Jan", "1", "ab:cd", kNow).secs, 2'628'000u + 86'400 + kYearNow);
}

TEST(ListingParse, UnsignedNumbers) {
  EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
  // One above the largest 64-bit value must give no number rather than wrap round to 0.
  EXPECT_FALSE(parse_unsigned("18446744073709551616"));
  EXPECT_FALSE(parse_unsigned("+"));
  EXPECT_FALSE(parse_unsigned("-1"));
  EXPECT_FALSE(parse_unsigned("1a"));
  EXPECT_EQ(parse_unsigned("+7"), 7u);
}

namespace {

// Each line is parsed as a listing of its own, so nothing carries over from the line before. Going
// through expect_entries also checks that exactly one entry came out, that no line was skipped and
// that the listing was not cut short.
void expect_lines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    expect_entries<LineCase>({c.line}, {c});
  }
}

}  // namespace

// Columns before the date may be missing or doubled, so the size has to be found from the date and
// not by counting from the left. With two dates in a line the first usable one counts: "Dec 31
// 2000 Jan 5 2020 x" is named "Jan 5 2020 x". Seconds and the zone "+0200" do not change the key,
// and the device numbers "1, 3" give size 0.
TEST(ListingStyles, UnixVariantsAnchoredOnTheDate) {
  // Lines with a time instead of a year take this year, which is the one the fixed clock gives.
  const uint64_t now_year = 2023;
  expect_lines({
      {"-rw-r--r-- 1 owner 100 Jan 5 2020 no group.jpg", "no group.jpg", false, 100, key(2020, 1, 5)},
      {"-rw-r--r--    1 1001     1001         2048 Feb 14 09:30 numeric.jpg", "numeric.jpg", false, 2048,
       key(now_year, 2, 14, 9, 30)},
      {"-rw-r--r--+ 1 u g 77 Mar 3 2021 acl.jpg", "acl.jpg", false, 77, key(2021, 3, 3)},
      {"drwxr-xr-x. 2 root root 6 Apr 10 08:15 selinux", "selinux", true, 6, key(now_year, 4, 10, 8, 15)},
      {"-rw-r--r-- 1 u g 5368709120 May 20 2022 walkthrough.mov", "walkthrough.mov", false, 5'368'709'120ull,
       key(2022, 5, 20)},
      {"-rw-r--r-- u g 10 Jun 1 2020 no links.txt", "no links.txt", false, 10, key(2020, 6, 1)},
      {"lrwxrwxrwx 1 u g 11 Jul 4 2019 current -> 2019/july", "current", false, 11, key(2019, 7, 4)},
      {"-rw-r--r-- 1 u g 300 2025-06-07 21:22 long iso.jpg", "long iso.jpg", false, 300, key(2025, 6, 7, 21, 22)},
      {"-rw-r--r-- 1 u g 300 2025-06-07 21:22:33.123456789 +0200 full iso.jpg", "full iso.jpg", false, 300,
       key(2025, 6, 7, 21, 22)},
      {"-rw-r--r-- 1 u g 300 2025/06/07 slashes.jpg", "slashes.jpg", false, 300, key(2025, 6, 7)},
      {"-rw-r--r-- 1 u g 400 14 Dec 09:30 day first.jpg", "day first.jpg", false, 400, key(now_year, 12, 14, 9, 30)},
      {"-rw-r--r-- 1 u g 400 14 Dec 2020 day first year.jpg", "day first year.jpg", false, 400, key(2020, 12, 14)},
      {"-rw-r--r-- 1 u g 500 Jan 5, 2020 12:30 comma.jpg", "comma.jpg", false, 500, key(2020, 1, 5, 12, 30)},
      {"-rw-r--r-- 1 u g 9 Dec 31 2000  lead.txt", " lead.txt", false, 9, key(2000, 12, 31)},
      {"-rw-r--r-- 1 u g 9 Dec 31 2000 Jan 5 2020 x", "Jan 5 2020 x", false, 9, key(2000, 12, 31)},
      {"-rw-r--r-- 1 may staff 8 Aug 9 2018 owner is a month", "owner is a month", false, 8, key(2018, 8, 9)},
      // An owner and a group that read as a day and a month, before a size of four digits that
      // reads as a year: the link count is no size, the real date comes later.
      {"-rw-r--r-- 1 jan 20 1024 Feb 3 2020 sidecar.xmp", "sidecar.xmp", false, 1024, key(2020, 2, 3)},
      {"-rw-r--r-- 1 5 dec 2048 Mar 4 12:00 day and month.jpg", "day and month.jpg", false, 2048,
       key(now_year, 3, 4, 12)},
      {"-rw-r--r-- 4096 Feb 3 2020 size alone", "size alone", false, 4096, key(2020, 2, 3)},
      {"crw-rw-rw-  1 root root   1,   3 Dec 16  2020 null", "null", false, 0, key(2020, 12, 16)},
      // A month name of another language: read by its columns, as before.
      {"-rw-r--r-- 1 u g 100 M\xC3\xA4r 3 2021 datei.jpg", "datei.jpg", false, 100, ms(2'628'000 + 3 * 86'400 + 51 * 31'536'000ull)},
  });
}

// The kind stands alone in the first column and the bracketed rights are a field of their own, so
// there is no link count or group before the size.
TEST(ListingStyles, NetWare) {
  expect_lines({
      {"d [RWCEAFMS] admin                      512 Jan 05 12:30 Shoot Folder", "Shoot Folder", true, 512,
       key(2023, 1, 5, 12, 30)},
      {"- [R----F--] admin                     1024 Mar 03  2021 plan.pdf", "plan.pdf", false, 1024, key(2021, 3, 3)},
  });
}

// The year may have two or four digits or come first, PM may stand apart from the time, and
// "1,048,576" reads as 1048576. Seconds are dropped. The last name has eight words, so the number
// of fields cannot decide the form.
TEST(ListingStyles, DosAndIis) {
  expect_lines({
      {"01-05-2024  03:04PM       <DIR>          Photos", "Photos", true, 0, key(2024, 1, 5, 15, 4)},
      {"01-06-1979  10:00AM                  12 old.txt", "old.txt", false, 12, key(1979, 1, 6, 10, 0)},
      {"2024-01-05  15:04       <DIR>          Iso Folder", "Iso Folder", true, 0, key(2024, 1, 5, 15, 4)},
      {"2024-01-05  15:04:59                 99 iso seconds.jpg", "iso seconds.jpg", false, 99, key(2024, 1, 5, 15, 4)},
      {"01-05-24  12:30                    2048 noon.jpg", "noon.jpg", false, 2048, key(2024, 1, 5, 12, 30)},
      {"01-05-24  03:04 PM          1,048,576 split.jpg", "split.jpg", false, 1'048'576, key(2024, 1, 5, 15, 4)},
      {"01-05-24  03:04PM                  100 a b c d e f g h", "a b c d e f g h", false, 100, key(2024, 1, 5, 15, 4)},
  });
}

// The m fact holds real Unix seconds, which must be turned into calendar parts before the key is
// built: 824255902 is 1996-02-13 23:58:22 UTC, and the 22 seconds are dropped. Without that fact
// the date is 0. The name starts right after the tab, so its leading space stays.
TEST(ListingStyles, Eplf) {
  expect_lines({
      {"+i8388621.29609,m824255902,/,\tdev", "dev", true, 0, key(1996, 2, 13, 23, 58)},
      {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", false, 10376, key(1996, 8, 13, 17, 19)},
      {"+r,s5,\t my file.jpg", " my file.jpg", false, 5, 0},
  });
}

TEST(ListingStyles, MlsdFacts) {
  // The cdir and pdir lines give no entry and must not count as skipped either, since the expected
  // count defaults to 0. Facts may come in any order and letter case. The name begins after the
  // first space, which keeps a second space and a semicolon inside it.
  expect_entries<LineCase>(
      {"type=cdir;modify=20240105150400;perm=flcdmpe; /shoots", "type=pdir;modify=20240105150400;perm=flcdmpe; ..",
       "type=file;size=1024;modify=20240105150400; photo one.jpg", "Type=dir;Modify=20231231235959;Perm=el; Kitchen",
       "modify=20240105150400.123;perm=r;size=7;type=file;unique=801U2; leading order",
       "type=OS.unix=slink:/srv/x;size=3; link", "type=file;size=1;  two spaces.jpg", "type=file;size=2; semi;colon.jpg"},
      {{"", "photo one.jpg", false, 1024, key(2024, 1, 5, 15, 4)},
       {"", "Kitchen", true, 0, key(2023, 12, 31, 23, 59)},
       {"", "leading order", false, 7, key(2024, 1, 5, 15, 4)},
       {"", "link", false, 3, 0},
       {"", " two spaces.jpg", false, 1, 0},
       {"", "semi;colon.jpg", false, 2, 0}});
}

// A link is marked as one, with its target where the line gives it, so that it can be
// resolved: LIST's "name -> target", MLSD's OS.unix=slink:TARGET and OS.unix=symlink.
TEST(ListingStyles, LinksAreMarkedWithTheTargetTheLineGives) {
  // An empty target means the line names none. The arrow splits the name only on a line whose mode
  // starts with "l"; on a plain file "not -> a link" is the whole name.
  struct Case {
    const char* line;
    const char* name;
    bool is_link;
    const char* target;
  } cases[] = {
      {"lrwxrwxrwx 1 u g 9 Mar 3 2021 link.jpg -> photo.jpg", "link.jpg", true, "photo.jpg"},
      {"lrwxrwxrwx 1 u g 4 Mar 3 2021 up -> ../Shoot A", "up", true, "../Shoot A"},
      {"lrwxrwxrwx 1 u g 4 Mar 3 2021 bare", "bare", true, ""},
      {"-rw-r--r-- 1 u g 9 Mar 3 2021 not -> a link", "not -> a link", false, ""},
      {"type=OS.unix=slink:/srv/Shoot_A;size=3; link", "link", true, "/srv/Shoot_A"},
      {"modify=20261217015729;perm=adfrw;size=9;type=OS.unix=symlink;unique=FE00U; link.jpg", "link.jpg", true, ""},
      {"type=file;size=1; plain.jpg", "plain.jpg", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = parse_list_line(c.line, kNow);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->is_link, c.is_link);
    EXPECT_EQ(e->link_target, c.target);
    // Holds for the links too: whether the target is a folder cannot be told from the line.
    EXPECT_FALSE(e->is_dir);
  }
}

TEST(ListingStyles, VmsWithHeaderTwoLineEntriesAndVersions) {
  // These lines need one shared listing. A long name stands alone and takes its size and date from
  // the next line, and the second version of KITCHEN.JPG keeps its ";1" so that the two names
  // differ. Sizes are the first block count times 512, so 50/51 gives 25'600 bytes. The file with
  // an error message is still listed, with size and date 0.
  expect_entries<LineCase>(
      {"Directory DISK$PHOTOS:[SHOOTS]", "",
       "KITCHEN.JPG;2        50/51     5-MAR-2024 10:12:44  [PHOTO,OWNER]  (RWED,RWED,RE,)",
       "KITCHEN.JPG;1        48/51     4-MAR-2024 09:00:00  [PHOTO,OWNER]  (RWED,RWED,RE,)",
       "TWILIGHT.DIR;1        1/3     12-FEB-2024 18:30:13.64  [PHOTO,OWNER]  (RWE,RWE,RE,E)",
       "A_VERY_LONG_EXPOSURE_NAME_FOR_THE_FRONT_ELEVATION.JPG;1",
       "                    200/201    1-JAN-2024 00:05:00  [PHOTO,OWNER]  (RWED,RWED,RE,)",
       "LOCKED.DAT;1        %RMS-E-PRV, insufficient privilege or file protection violation", "",
       "Total of 5 files, 299/307 blocks."},
      {{"", "KITCHEN.JPG", false, 50 * 512, key(2024, 3, 5, 10, 12)},
       {"", "KITCHEN.JPG;1", false, 48 * 512, key(2024, 3, 4, 9, 0)},
       {"", "TWILIGHT", true, 512, key(2024, 2, 12, 18, 30)},
       {"", "A_VERY_LONG_EXPOSURE_NAME_FOR_THE_FRONT_ELEVATION.JPG", false, 200 * 512, key(2024, 1, 1, 0, 5)},
       {"", "LOCKED.DAT", false, 0, 0}});
}

// The size comes first here, before the attributes and the date. A folder's size is dropped, as in
// the last row, where 512 becomes 0.
TEST(ListingStyles, Os2) {
  expect_lines({
      {"     0           DIR   12-11-95   17:58  OS2KRNL", "OS2KRNL", true, 0, key(1995, 12, 11, 17, 58)},
      {"  7356  A          03-14-24   09:05  readme.txt", "readme.txt", false, 7356, key(2024, 3, 14, 9, 5)},
      {" 36611      A    04-23-103  10:57  OS2 test1.file", "OS2 test1.file", false, 36611, key(2003, 4, 23, 10, 57)},
      {"   512           DIR   01-01-00   00:00  Photos 2000", "Photos 2000", true, 0, key(2000, 1, 1)},
  });
}

TEST(ListingStyles, MvsAndAs400) {
  // Dsorg decides the kind: PO is a folder and PS a file. The Used column is not turned into
  // bytes, so sizes are 0, and a migrated data set has no date.
  expect_entries<LineCase>({"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                  "WYOSPT 3420   2003/05/21  1  200  FB      80  8053  PS  SHOOT.PHOTOS.LIST",
                  "WYOSPT 3420   2003/05/21  1    3  U     6447    6447  PO  SHOOT.PDS",
                  "Migrated                                                SHOOT.OLD"},
                 {{"", "SHOOT.PHOTOS.LIST", false, 0, key(2003, 5, 21)},
                  {"", "SHOOT.PDS", true, 0, key(2003, 5, 21)},
                  {"", "SHOOT.OLD", false, 0, 0}});
  // The date is taken from Changed, not Created, and the Size column of 10 is not reported as
  // bytes.
  expect_entries<LineCase>({"Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
                  "MEMBER1   01.01 2003/05/21 2003/06/02 10:30    10    10     0 PHOTOG"},
                 {{"", "MEMBER1", false, 0, key(2003, 6, 2, 10, 30)}});
  // A date with slashes is month first and one with dots day first, so 06/21/24 and 21.06.24 give
  // the same key. The folder loses its closing slash, and the member is named by the part after
  // the slash.
  expect_entries<LineCase>({"QSYS           77824 02/23/00 15:09:55 *DIR       RCHASM/",
                  "PHOTOG         36864 06/21/24 10:46:17 *STMF      kitchen one.jpg",
                  "PHOTOG         36864 21.06.24 10:46:17 *STMF      dotted.jpg",
                  "PHOTOG                               *MEM       SHOOTS.FILE/MEMBER1.MBR"},
                 {{"", "RCHASM", true, 77824, key(2000, 2, 23, 15, 9)},
                  {"", "kitchen one.jpg", false, 36864, key(2024, 6, 21, 10, 46)},
                  {"", "dotted.jpg", false, 36864, key(2024, 6, 21, 10, 46)},
                  {"", "MEMBER1.MBR", false, 0, 0}});
}

TEST(ListingStyles, LinesOfNoKnownFormGiveNoEntryAndAreCounted) {
  // Each of these once became a made-up entry or a misread one.
  const std::vector<std::string> unknown = {
      "2009 %%%%%",
      "10:30:13.64",
      "This is no listing line at all, just nine words",
      "-rw-r--r-- 1 u g",
      "550 No files found.",
      "01-05-24 03:04PM",
      "x1-05-24 03:04PM 10 a.jpg",
      "01-05-24 03:04PM lots of words here",
      "+no tab in this eplf line",
      "type=file;size=1;no-space-before-the-name",
      "drwxr-xr-x 2 u g 4096 Jan 5 12:30 \r",
  };
  for (const auto& l : unknown) {
    SCOPED_TRACE(l);
    EXPECT_FALSE(parse_list_line(l, kNow).has_value());
  }
  // The same lines again as one listing: none may become readable because of its neighbours, and
  // every one must be counted.
  auto got = parse_listing(unknown, kNow);
  EXPECT_TRUE(got.entries.empty());
  EXPECT_EQ(got.skipped, unknown.size());
  // Known lines that carry no entry are not counted.
  auto quiet = parse_listing({"total 12", "", "\r", "drwxr-xr-x 2 u g 4096 Jan 5 12:30 .",
                              "type=cdir;perm=el; /x", "Total of 5 files, 299/307 blocks.", "Directory DKA0:[X]"},
                             kNow);
  EXPECT_TRUE(quiet.entries.empty());
  // A "." entry is understood and left out quietly, while the line above with only "\r" for a name
  // counts as skipped, so the two must not be treated alike.
  EXPECT_EQ(quiet.skipped, 0u);
}

// The two names differ in one byte that is not valid UTF-8. Replacing such bytes with a common
// substitute would make them equal, and one file could then no longer be told from the other.
TEST(ListingStyles, NamesKeepTheirBytes) {
  auto got = parse_listing({"-rw-r--r-- 1 u g 5 Jan 01 2020 caf\xE9.jpg", "-rw-r--r-- 1 u g 6 Jan 01 2020 caf\xE8.jpg"}, kNow);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].name, "caf\xE9.jpg");
  EXPECT_EQ(got.entries[1].name, "caf\xE8.jpg");
}

TEST(NameBytes, EscapedFormIsUtf8DistinctAndReversible) {
  const std::string names[] = {
      "caf\xE9.jpg", "caf\xE8.jpg", "caf\xC3\xA9.jpg", "\x83\x65\x83\x58\x83\x67", "plain name.jpg", "",
      // A literal character of the escape range, and the bytes it would stand for.
      "caf\xEE\xBF\xA9.jpg", "\xEE\xBF", "\xF0\x9F\x93\xB7 camera", "\xC3", "\xED\xA0\x80 surrogate", "\xFF\xFEx"};
  // Collects the escaped forms; two names sharing a form would leave the set smaller than the
  // list.
  std::set<std::string> forms;
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    std::string shown = lf::escape_name_bytes(n);
    EXPECT_TRUE(lf::is_valid_utf8(shown));
    EXPECT_EQ(lf::unescape_name_bytes(shown), n);
    // Valid UTF-8 passes through unchanged, except for names holding the bytes EE BF. Those
    // characters are what escaping itself produces, so a literal one has to be escaped as well or
    // it would be read back as a raw byte.
    if (lf::is_valid_utf8(n) && n.find("\xEE\xBF") == std::string::npos) {
      EXPECT_EQ(shown, n);
    }
    forms.insert(shown);
  }
  EXPECT_EQ(forms.size(), std::size(names));
  // Fixes the exact form: byte 0xE9 becomes the character U+EFE9, which is EE BF A9 in UTF-8. A
  // round trip alone would not notice a change of range.
  EXPECT_EQ(lf::escape_name_bytes("caf\xE9.jpg"), "caf\xEE\xBF\xA9.jpg");
}
