// LIST line grammar and date readers: the servers' UNIX and DOS lines and their edge cases.
#include "transfer/listing_parse.hpp"

#include <gtest/gtest.h>

using namespace lf::transfer;

namespace {

// A fixed clock: 1,700,000,000 s gives the year 2023 by the listing's own year rule.
constexpr uint64_t kNow = 1'700'000'000;
constexpr uint64_t kYearNow = (2023 - 1970) * 31'536'000ull;

uint64_t ms(uint64_t secs) { return secs * 1000; }

struct LineCase {
  const char* line;
  const char* name;
  bool is_dir;
  uint64_t size;
  uint64_t modified;
};

}  // namespace

TEST(ListingParse, LinesGiveExactEntries) {
  const LineCase cases[] = {
      {"drwxr-xr-x 2 u g 4096 Jan 5 12:30 My Folder", "My Folder", true, 4096,
       ms(2'628'000 + 5 * 86'400 + 12 * 3600 + 30 * 60 + kYearNow)},
      {"-rw-r--r-- 1 u g 100 Jan 01 2020 report 2020.pdf", "report 2020.pdf", false, 100,
       ms(2'628'000 + 86'400 + 50 * 31'536'000ull)},
      {"lrwxrwxrwx 1 u g 7 Mar 3 2021 link -> target", "link -> target", false, 7,
       ms(3 * 2'628'000 + 3 * 86'400 + 51 * 31'536'000ull)},
      {"drwxr-xr-x 3 u g 4096 Mar 3 2021 2021 photos", "2021 photos", true, 4096,
       ms(3 * 2'628'000 + 3 * 86'400 + 51 * 31'536'000ull)},
      {"-rw-r--r-- 1 u g 2048 Jun 7 10:30 10:30 meeting.jpg", "10:30 meeting.jpg", false, 2048,
       ms(6 * 2'628'000 + 7 * 86'400 + 10 * 3600 + 30 * 60 + kYearNow)},
      {"-rw-r--r-- 1 u g 1 Jan 1 1970 epoch.txt", "epoch.txt", false, 1, 2'714'400'000},
      {"-rw-r--r-- 1 u g +12 Foo x 1969 odd", "odd", false, 12, ms(2'628'000 + 86'400)},
      {"-rw-r--r-- 1 u g -5 JAN 2 1:2:3 neg", "neg", false, 0, ms(2'628'000 + 2 * 86'400 + kYearNow)},
      {"-rw-r--r-- 1 u g 9 Dec 31 2000   spaced name  \r", "spaced name  ", false, 9,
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
      // A DOS name of six words makes nine fields: the UNIX grammar reads it.
      {"01-05-24 03:04PM 100 a b c d e f", "f", false, 0, ms(2'628'000 + 86'400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = parse_list_line(c.line, kNow);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->is_dir, c.is_dir);
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(e->modified, c.modified);
    auto p = parse_ftp_entry(c.line);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->is_dir, c.is_dir);
  }
}

TEST(ListingParse, LinesThatGiveNothing) {
  for (const char* line : {"total 12", "", "   ", "-rw-r--r-- 1 u 100 Jan 5 2020 a", "drwxr-xr-x 2 u g 4096 Jan 5 12:30 .",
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
  EXPECT_EQ(to_json(*e).dump(), R"({"name":"Kitchen","is_dir":true,"size":0,"modified":1712113500000})");
}

TEST(ListingParse, DosDateRules) {
  EXPECT_EQ(parse_dos_ftp_date("13-45-99", ""), ms(13 * 2'628'000 + 45 * 86'400 + 29 * 31'536'000ull));
  EXPECT_EQ(parse_dos_ftp_date("2024-01", "10:00AM"), 0u);
  EXPECT_EQ(parse_dos_ftp_date("1/2/24", "10:00AM"), 0u);
  const uint64_t base = 2'628'000 + 86'400 + 30 * 31'536'000ull;  // 01-01-2000
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "12:00"), ms(base));                // 12 without AM/PM is 0
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "14:30"), ms(base + 14 * 3600 + 30 * 60));
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "12:30PM"), ms(base + 12 * 3600 + 30 * 60));
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "1:2"), ms(base));                  // shorter than 4 characters
  EXPECT_EQ(parse_dos_ftp_date("01-01-00", "10:00:00"), ms(base));             // three parts
  EXPECT_EQ(parse_dos_ftp_date("01-01-70", "xx:05PM"), ms(2'628'000 + 86'400 + 12 * 3600 + 5 * 60));
  EXPECT_EQ(parse_dos_ftp_date("ab-cd-ef", ""), ms(2'628'000 + 86'400));
  // A four-digit year is added to 1900 too.
  EXPECT_EQ(parse_dos_ftp_date("01-01-2024", ""), ms(2'628'000 + 86'400 + (3924 - 1970) * 31'536'000ull));
}

TEST(ListingParse, UnixDateRules) {
  auto d = parse_unix_ftp_date("dec", "31", "1999", kNow);
  EXPECT_EQ(d.secs, 31'536'000ull + 31 * 86'400 + 29 * 31'536'000ull);
  EXPECT_EQ(d.millis, d.secs * 1000);
  EXPECT_EQ(parse_unix_ftp_date("January", "1", "2020", kNow).secs, 2'628'000u + 86'400 + 50 * 31'536'000ull);
  EXPECT_EQ(parse_unix_ftp_date("Jan", "1", "1969", kNow).secs, 2'628'000u + 86'400);
  EXPECT_EQ(parse_unix_ftp_date("Jan", "1", "ab:cd", kNow).secs, 2'628'000u + 86'400 + kYearNow);
}

TEST(ListingParse, UnsignedNumbers) {
  EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(parse_unsigned("18446744073709551616"));
  EXPECT_FALSE(parse_unsigned("+"));
  EXPECT_FALSE(parse_unsigned("-1"));
  EXPECT_FALSE(parse_unsigned("1a"));
  EXPECT_EQ(parse_unsigned("+7"), 7u);
}
