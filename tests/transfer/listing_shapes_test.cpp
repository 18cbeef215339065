// The listing shapes real servers send that the reader once misread or did not read: mode
// columns of every kind, names after dates of every shape, NetWare's padding, VMS entries
// over two lines, Windows dates with slashes, HP NonStop, MVS load modules, MLSD without a
// type, AS/400 dates written day first; a listing read in pieces as it arrives; the bound on
// entries and the page's JSON.
#include <gtest/gtest.h>

#include "common/json_util.hpp"
#include "transfer/listing_parse.hpp"
#include "listing_expect.hpp"

using namespace lf::transfer;
using lf::transfer::testing::expect_entries;
using lf::transfer::testing::key;
using lf::transfer::testing::kNow;

namespace {

struct Want {
  const char* name;
  bool is_dir;
  uint64_t size;
  uint64_t modified;
};

void expect_each(const std::vector<std::pair<const char*, Want>>& cases) {
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    expect_entries<Want>({line}, {want});
  }
}

}  // namespace

TEST(ListingShapes, ModeColumnsOfEveryKind) {
  expect_each({
      {"ar-xr-xr-x   2 none     none         512 Apr 26 17:52 plan9", {"plan9", false, 512, key(2023, 4, 26, 17, 52)}},
      {"frw-r--r--   1 14       staff      119926 Aug 22  2000 a.zip", {"a.zip", false, 119926, key(2000, 8, 22)}},
      {"prw-r--r--   1 u g 0 Jan  5  2020 fifo", {"fifo", false, 0, key(2020, 1, 5)}},
      {"srwxrwxrwx   1 u g 0 Jan  5  2020 socket", {"socket", false, 0, key(2020, 1, 5)}},
      {"Drwxr-xr-x   1 u g 0 Jan  5  2020 door", {"door", false, 0, key(2020, 1, 5)}},
      {"-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST", {"QUADTEST", false, 41, key(2023, 8, 12, 13, 56)}},
      {"drw-r--rw   1     root     root         0 Apr 21 19:31 Directory1", {"Directory1", true, 0, key(2023, 4, 21, 19, 31)}},
      {"drwxrwx   2       10     4096 Jul 28 02:41 tmp", {"tmp", true, 4096, key(2023, 7, 28, 2, 41)}},
      {"drwxr-xr-x1732 266      111        90112 Jun 21  2001 .rda_2", {".rda_2", true, 90112, key(2001, 6, 21)}},
      {"--rw-r-----   1 userName alternc       460 Aug 22 03:45 test1", {"test1", false, 460, key(2023, 8, 22, 3, 45)}},
      // A device with one number states its size; "major, minor" is none.
      {"crw-r--r--   1 ftp      nogroup     83853 Jan 22  2001 x.tar.gz", {"x.tar.gz", false, 83853, key(2001, 1, 22)}},
      {"brw-r--r--   1 ftp      nogroup    126552 Jan 22  2001 y.zip", {"y.zip", false, 126552, key(2001, 1, 22)}},
      {"crw-r----- 1 root kmem 0, 27 Jan 30 11:42 kmem", {"kmem", false, 0, key(2023, 1, 30, 11, 42)}},
      {"crw-------   1 root     sys      109,767 Jul  2  2004 pci@1c,600000:devctl",
       {"pci@1c,600000:devctl", false, 0, key(2004, 7, 2)}},
      {"-rw-r--r--   1 root     other  33.5k Oct 5 21:22 named size", {"named size", false, 34304, key(2023, 10, 5, 21, 22)}},
      {"-rw-r--r-- 1 ftpadmin ftpadmin125435904 Apr  9  2008 .upload", {".upload", false, 125435904, key(2008, 4, 9)}},
  });
}

TEST(ListingShapes, TheNameIsWhatFollowsTheWholeDate) {
  expect_each({
      {"-rw-r--r--   1 root other 531 09-26 2000 05-report file.txt", {"05-report file.txt", false, 531, key(2000, 9, 26)}},
      {"-rw-r--r--   1 root other 531 09-26 13:45 05-report file.txt",
       {"05-report file.txt", false, 531, key(2023, 9, 26, 13, 45)}},
      {"-r-xr-xr-x   2 root other 2235 24-04-2003 17:12 31-12 notes.txt",
       {"31-12 notes.txt", false, 2235, key(2003, 4, 24, 17, 12)}},
      {"-r-xr-xr-x   2 root other 2235 24-04-2003 12-05 plan.pdf", {"12-05 plan.pdf", false, 2235, key(2003, 4, 24)}},
      {"-r-xr-xr-x 2 owner group 4512 01-jun-99 01-jun file", {"01-jun file", false, 4512, key(1999, 6, 1)}},
      {"-r-xr-xr-x   2 root  root  96 2004.07.15   35-dotted-date file", {"35-dotted-date file", false, 96, key(2004, 7, 15)}},
      // NetWare pads its columns: the name starts after them.
      {"d [R----F--] supervisor            512       Jan 16 18:53    login", {"login", true, 512, key(2023, 1, 16, 18, 53)}},
      {"- [RWCEAFMS] rwinston 19968 Mar 12 15:20   Executive Summary.doc",
       {"Executive Summary.doc", false, 19968, key(2023, 3, 12, 15, 20)}},
  });
}

TEST(ListingShapes, VmsEntriesOverTwoLinesAndWithoutTimes) {
  expect_entries<Want>({"Directory DISK$PHOTOS:[SHOOTS]", "",
                  "FRONT_ELEVATION_TWILIGHT_FINAL.JPG;1",
                  "170774/170775     24-APR-2003 08:16:15  [FTP_CLIENT,SCOT]      (RWED,RWED,RE,)",
                  "LOG.TXT;2", "10     2-JUL-2003 10:30:08.59  [FTP_CLIENT,SCOT]      (RWED,RWED,RE,)",
                  "NOTIME.TXT;1    2/8    7-JAN-2000    [IV2_XXX]   (RWED,RWED,RE,)",
                  "ALT.TXT;1       17-JUN-1994 17:25:37     6308/13     (RWED,RWED,R,)",
                  "NAMEONLY.TXT;1", "NEXT.TXT;1 1 1-JAN-2024 00:00 [A] (RWED,,,)", "",
                  "Total of 6 files, 176999/177013 blocks."},
                 {{"FRONT_ELEVATION_TWILIGHT_FINAL.JPG", false, 170774ull * 512, key(2003, 4, 24, 8, 16)},
                  {"LOG.TXT", false, 5120, key(2003, 7, 2, 10, 30)},
                  {"NOTIME.TXT", false, 1024, key(2000, 1, 7)},
                  {"ALT.TXT", false, 6308ull * 512, key(1994, 6, 17, 17, 25)},
                  {"NAMEONLY.TXT", false, 0, 0},
                  {"NEXT.TXT", false, 512, key(2024, 1, 1)}});
}

TEST(ListingShapes, WindowsNonStopMvsLoadModulesAndMlsdWithoutType) {
  expect_each({
      {"10/16/2018  10:25 PM    <DIR>          Desktop", {"Desktop", true, 0, key(2018, 10, 16, 22, 25)}},
      {"10/16/2018  10:25 PM             1,024 a.txt", {"a.txt", false, 1024, key(2018, 10, 16, 22, 25)}},
      {"16/10/2018  09:05         2048 day first.jpg", {"day first.jpg", false, 2048, key(2018, 10, 16, 9, 5)}},
      {"16.10.2018  22:25    <DIR>          Bilder", {"Bilder", true, 0, key(2018, 10, 16, 22, 25)}},
      {"size=5;perm=r; no type fact", {"no type fact", false, 5, 0}},
      {"modify=20240105150400; photo.jpg", {"photo.jpg", false, 0, key(2024, 1, 5, 15, 4)}},
  });
  expect_entries<Want>({"File         Code             EOF  Last Modification    Owner  RWEP",
                  "ALPHA          101          528  6-Apr-07 14:21:18 255, 0 \"oooo\"",
                  "BETA           101         1024 16-Nov-23 09:05:00 255,255 \"nunu\""},
                 {{"ALPHA", false, 528, key(2007, 4, 6, 14, 21)}, {"BETA", false, 1024, key(2023, 11, 16, 9, 5)}});
  expect_entries<Want>({" Name     Size     TTR   Alias-of AC --------- Attributes --------- Amode Rmode",
                  "ADDONE    000110 00000B          00 FO             RN RU            31    ANY",
                  "TESTPROG  00B308 000411          00 FO                               31    ANY"},
                 {{"ADDONE", false, 0x110, 0}, {"TESTPROG", false, 0xB308, 0}});
  // Members without statistics are names alone, after the member header only.
  expect_entries<Want>({"Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
                  "MEMBER1   01.01 2003/05/21 2003/06/02 10:30    10    10     0 PHOTOG", "MEMBER2"},
                 {{"MEMBER1", false, 0, key(2003, 6, 2, 10, 30)}, {"MEMBER2", false, 0, 0}});
  EXPECT_FALSE(parse_list_line("MEMBER2", kNow));
}

TEST(ListingShapes, As400DatesFollowTheListing) {
  // A first number over 12 is a day, and the lines that read either way follow it.
  expect_entries<Want>({"PHOTOG  36864 28/11/15 10:46:17 *STMF      a.jpg", "PHOTOG  36864 05/11/15 10:46:17 *STMF      b.jpg"},
                 {{"a.jpg", false, 36864, key(2015, 11, 28, 10, 46)}, {"b.jpg", false, 36864, key(2015, 11, 5, 10, 46)}});
  expect_entries<Want>({"PHOTOG  36864 11/28/15 10:46:17 *STMF      a.jpg", "PHOTOG  36864 05/11/15 10:46:17 *STMF      b.jpg"},
                 {{"a.jpg", false, 36864, key(2015, 11, 28, 10, 46)}, {"b.jpg", false, 36864, key(2015, 5, 11, 10, 46)}});
  // Nothing tells: month first, as the servers' default.
  expect_entries<Want>({"PHOTOG  36864 05/11/15 10:46:17 *STMF      b.jpg"}, {{"b.jpg", false, 36864, key(2015, 5, 11, 10, 46)}});
}

TEST(ListingShapes, EntriesAreBounded) {
  std::string three = "+s1,\ta\n+s2,\tb\r\n+s3,\tc";
  auto at_bound = parse_listing_text(three, kNow, 3);
  EXPECT_FALSE(at_bound.too_many);
  EXPECT_EQ(at_bound.entries.size(), 3u);
  auto past = parse_listing_text(three, kNow, 2);
  EXPECT_TRUE(past.too_many);
  EXPECT_EQ(past.entries.size(), 2u);
  EXPECT_EQ(kMaxListingEntries, 1'000'000u);
}

TEST(ListingShapes, AListingFedInPiecesReadsAsTheWholeText) {
  // Pieces cut lines anywhere: inside CR LF, between a VMS name and its facts, after an MVS
  // member header, before AS/400 lines that decide earlier dates; the last line has no end.
  const std::string body =
      "Directory DISK$PHOTOS:[SHOOTS]\r\n\r\n"
      "FRONT_ELEVATION_TWILIGHT_FINAL.JPG;1\r\n"
      "170774/170775     24-APR-2003 08:16:15  [FTP_CLIENT,SCOT]      (RWED,RWED,RE,)\r\n"
      "KITCHEN.JPG;2        50/51     5-MAR-2024 10:12:44  [PHOTO,OWNER]  (RWED,RWED,RE,)\r\n"
      "KITCHEN.JPG;1        48/51     4-MAR-2024 09:00:00  [PHOTO,OWNER]  (RWED,RWED,RE,)\r\n"
      "NAMEONLY.TXT;1\r\nNEXT.TXT;1 1 1-JAN-2024 00:00 [A] (RWED,,,)\r\n"
      "drwxr-xr-x   2 photo photo     4096 Jan  5  2024 Twilight\n"
      "lrwxrwxrwx   1 photo photo       12 Feb  1 09:30 latest -> Twilight\n"
      "total 12\n"
      "10/16/2018  10:25 PM             1,024 a.txt\r\n"
      "Name     VV.MM   Created       Changed      Size  Init   Mod   Id\r\n"
      "MEMBER1   01.01 2003/05/21 2003/06/02 10:30    10    10     0 PHOTOG\r\nMEMBER2\r\n"
      "PHOTOG  36864 05/11/15 10:46:17 *STMF      b.jpg\r\n"
      "PHOTOG  36864 28/11/15 10:46:17 *STMF      a.jpg\r\n"
      "LONE_NAME_AT_THE_END.JPG;1";
  auto same = [](const Listing& got, const Listing& want) {
    ASSERT_EQ(got.entries.size(), want.entries.size());
    EXPECT_EQ(got.skipped, want.skipped);
    EXPECT_EQ(got.too_many, want.too_many);
    for (size_t i = 0; i < want.entries.size(); ++i) {
      const auto &g = got.entries[i], &w = want.entries[i];
      SCOPED_TRACE(w.name);
      EXPECT_EQ(g.name, w.name);
      EXPECT_EQ(g.is_dir, w.is_dir);
      EXPECT_EQ(g.size, w.size);
      EXPECT_EQ(g.modified, w.modified);
      EXPECT_EQ(g.is_link, w.is_link);
      EXPECT_EQ(g.link_target, w.link_target);
    }
  };
  for (size_t bound : {kMaxListingEntries, size_t{6}}) {
    const Listing whole = parse_listing_text(body, kNow, bound);
    ASSERT_EQ(whole.entries.size(), bound == 6 ? 6u : 13u);
    EXPECT_EQ(whole.entries[2].name, "KITCHEN.JPG;1");
    if (bound != 6) {
      EXPECT_EQ(whole.entries[10].modified, key(2015, 11, 5, 10, 46));  // day first, from the line after
    }
    for (size_t piece : {1, 2, 3, 7, 64, 4096}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", bound " + std::to_string(bound));
      ListingReader reader(kNow, bound);
      for (size_t at = 0; at < body.size(); at += piece) reader.feed(std::string_view(body).substr(at, piece));
      same(reader.finish(), whole);
    }
  }
}

TEST(ListingShapes, PageJsonIsWhatTheTreeWouldGive) {
  auto entry = [](std::string name, bool is_dir, uint64_t size, uint64_t modified) {
    FileEntry e;
    e.name = std::move(name);
    e.is_dir = is_dir;
    e.size = size;
    e.modified = modified;
    return e;
  };
  std::vector<FileEntry> entries = {entry("plain.jpg", false, 1, 2),
                                    entry("quote \" back\\slash\ttab \x01 \xC3\xA9", true, 0, 18446744073709551615ull),
                                    entry("caf\xE9 not utf-8", false, 5'368'709'120ull, 0)};
  std::string direct;
  append_entries_json(direct, entries);
  lf::Json tree = lf::Json::array();
  for (const auto& e : entries) tree.push_back(to_json(e));
  EXPECT_EQ(direct, lf::json_text_lossy(tree));
  std::string none;
  append_entries_json(none, {});
  EXPECT_EQ(none, "[]");
}
