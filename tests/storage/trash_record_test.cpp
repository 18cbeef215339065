/*
 * Checks how the Trash record is parsed, written and replaced on disk. The parser runs over
 * literal texts, while the writer works in a temporary folder and is judged by the exact text it
 * leaves, by reading that back, and by whether its temporary file is gone. The failure test blocks
 * one step at a time: opening the temporary file, writing it, renaming it. The last test kills a
 * writing process after growing delays and accepts only a complete record.
 */
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/trash_record.hpp"
#include "storage_fixtures.hpp"

using namespace lf::storage;
using lf::test::TempDir;

namespace {

// entries is compared only when valid is true, so the rejected rows leave it empty.
struct ParseCase {
  const char* text;
  bool valid;
  std::map<std::string, uint64_t> entries;
};

std::string record_of(const TempDir& d) { return lf::test::read_file(d / kRecordName); }

}  // namespace

TEST(TrashRecord, ReadsOnlyWellFormedRecords) {
  // The accepted rows cover space around tokens, unknown keys beside entries, a repeated name
  // whose last value wins (1 then 7 gives 7) and a one-element array in place of the object. The
  // rejected ones cover values that aren't plain unsigned 64-bit integers, such as
  // 18446744073709551616, which is UINT64_MAX + 1, as well as a doubled or nested entries key,
  // trailing text, a byte order mark and a byte that isn't UTF-8.
  const ParseCase cases[] = {
      {R"({"entries":{}})", true, {}},
      {R"({"entries":{"a.jpg":5,"b":18446744073709551615}})", true, {{"a.jpg", 5}, {"b", UINT64_MAX}}},
      {" \t\r\n{ \"entries\" : { \"a\" : 1 } } \n", true, {{"a", 1}}},
      {R"({"other":[1,{"x":null}],"entries":{"a":1},"more":"x"})", true, {{"a", 1}}},
      {R"({"entries":{"a":1,"a":7}})", true, {{"a", 7}}},
      {R"([{"a":3}])", true, {{"a", 3}}},
      {R"({"entries":{"a":-1}})", false, {}},
      {R"({"entries":{"a":1.5}})", false, {}},
      {R"({"entries":{"a":1.0}})", false, {}},
      {R"({"entries":{"a":1e3}})", false, {}},
      {R"({"entries":{"a":18446744073709551616}})", false, {}},
      {R"({"entries":{"a":"1"}})", false, {}},
      {R"({"entries":{"a":null}})", false, {}},
      {R"({"entries":{"a":{}}})", false, {}},
      {R"({"entries":[]})", false, {}},
      {R"({"entries":{"a":1},"entries":{"b":2}})", false, {}},
      {R"({"other":{"entries":{"a":1}}})", false, {}},
      {R"({})", false, {}},
      {R"({"entries":{"a":1}} x)", false, {}},
      {R"({"entries":{"a":1}}{})", false, {}},
      {R"([])", false, {}},
      {R"([{"a":1},{"b":2}])", false, {}},
      {R"("entries")", false, {}},
      {"\xEF\xBB\xBF{\"entries\":{}}", false, {}},
      {"{\"entries\":{\"\xFF\":1}}", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_manifest(c.text);
    // This has to be an ASSERT, since m is dereferenced below. It ends the whole test, so rows
    // after a failing one are not tried.
    ASSERT_EQ(m.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(m->entries, c.entries);
    }
  }
}

TEST(TrashRecord, WritesCompactAndReadsNamesBackUnchanged) {
  TempDir d;
  TrashManifest m;
  // std::map orders keys by their bytes, so "Z" (0x5A) comes before "c" (0x63) and "q" (0x71) in
  // the expected text, whatever the order here.
  m.entries = {{"quote\"back\\slash", 1}, {"ctl\x01\n\t", 2}, {"Zoë 7-14-25", 3}};
  ASSERT_TRUE(write_manifest(d.path(), m).ok());
  const std::string text = record_of(d);
  EXPECT_EQ(text, R"({"entries":{"Zoë 7-14-25":3,"ctl\u0001\n\t":2,"quote\"back\\slash":1}})");
  EXPECT_EQ(read_manifest(d.path()).entries, m.entries);
  EXPECT_FALSE(lf::test::exists(d / kRecordTmpName));

  // An empty manifest replaces the three entries; nothing is merged with the old record.
  ASSERT_TRUE(write_manifest(d.path(), TrashManifest{}).ok());
  EXPECT_EQ(record_of(d), R"({"entries":{}})");
}

TEST(TrashRecord, MissingOrDamagedRecordReadsEmpty) {
  TempDir d;
  EXPECT_TRUE(read_manifest(d.path()).entries.empty());
  // The entry before the junk is not salvaged: one fault makes the whole record read as empty.
  lf::test::write_file(d / kRecordName, R"({"entries":{"a":1}} trailing)");
  EXPECT_TRUE(read_manifest(d.path()).entries.empty());
  // A FIFO at the record's name must not hang the reader.
  std::filesystem::remove(d / kRecordName);
  // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo((d / kRecordName).c_str(), 0600), 0);
  EXPECT_TRUE(read_manifest(d.path()).entries.empty());
}

TEST(TrashRecord, PlantedLinksAreReplacedNotWrittenThrough) {
  TempDir d, outside;
  const std::string victim = outside / "victim";
  lf::test::write_file(victim, "keep me");
  // Both names the writer touches lead to the victim. Opening the temporary name through its link
  // would overwrite the victim, and so would writing to the record's name in place; a rename
  // replaces the link itself.
  std::filesystem::create_symlink(victim, d / kRecordTmpName);
  std::filesystem::create_symlink(victim, d / kRecordName);
  TrashManifest m;
  m.entries["a"] = 1;
  ASSERT_TRUE(write_manifest(d.path(), m).ok());
  EXPECT_EQ(lf::test::read_file(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(d / kRecordName));
  EXPECT_EQ(read_manifest(d.path()).entries, m.entries);
}

TEST(TrashRecord, FailedWritesNameTheirStepAndKeepTheOldRecord) {
  TempDir d;
  TrashManifest old;
  old.entries["old"] = 1;
  ASSERT_TRUE(write_manifest(d.path(), old).ok());
  const std::string before = record_of(d);
  TrashManifest next;
  next.entries["new"] = 2;

  {
    // The guard lives only in this block, because the cases after it need to write in the folder
    // again.
    lf::test::Immutable frozen(d.path());
    if (!frozen.ok) GTEST_SKIP() << "chattr +i is not available here";
    auto w = write_manifest(d.path(), next);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "Could not open the temporary trash record: Operation not permitted (os error 1)");
  }
  EXPECT_EQ(record_of(d), before);

  // A folder where the temporary file goes cannot be cleared away.
  lf::test::write_file(d / kRecordTmpName + "/inside", "x");
  auto w = write_manifest(d.path(), next);
  ASSERT_FALSE(w.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test and the system's
  // reason after it is left open.
  EXPECT_EQ(w.error().rfind("Could not open the temporary trash record: ", 0), 0u) << w.error();
  EXPECT_EQ(record_of(d), before);

  // A write that fails part way (here past the process's file size limit) takes its
  // temporary file with it.
  std::filesystem::remove_all(d / kRecordTmpName);
  {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored the write fails with error 27 instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The record for next is 21 bytes long, so the write can't finish within 5. Only the soft
    // limit is lowered, which lets the process raise it again, and both settings are restored
    // before an assertion can leave the test.
    small.rlim_cur = 5;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    w = write_manifest(d.path(), next);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "Could not write the trash record: File too large (os error 27)");
    EXPECT_FALSE(lf::test::exists(d / kRecordTmpName));
    EXPECT_EQ(record_of(d), before);
  }

  // A folder at the record's name cannot be replaced by the rename.
  std::filesystem::remove_all(d / kRecordTmpName);
  std::filesystem::remove(d / kRecordName);
  lf::test::write_file(d / kRecordName + "/inside", "x");
  w = write_manifest(d.path(), next);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "Could not replace the trash record: Is a directory (os error 21)");
  // The temporary file was complete when the rename failed, and it must be cleared away in this
  // case too.
  EXPECT_FALSE(lf::test::exists(d / kRecordTmpName));
}

TEST(TrashRecord, KilledWriterNeverLeavesATruncatedRecord) {
  TempDir d;
  TrashManifest a, b;
  // 4000 entries make each record well over 100 kB, which gives the kill a fair chance of landing
  // in the middle of a write.
  for (int i = 0; i < 4000; ++i) {
    a.entries["shoot folder number " + std::to_string(i)] = 1700000000u + i;
    b.entries["other item " + std::to_string(i) + ".jpg"] = 1800000000u + i;
  }
  // The delay grows from 2000 to 2000 + 1500 * 24 = 38000 microseconds. The rounds share one
  // folder, so a writer may also meet a temporary file left by the one killed before it.
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no end, so the child leaves by the signal and doesn't run on into the
      // parent's checks.
      for (int i = 0;; ++i) (void)write_manifest(d.path(), i % 2 ? a : b);
    }
    ::usleep(2000 + 1500 * round);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!lf::test::exists(d / kRecordName)) continue;  // killed before the first rename
    auto m = parse_manifest(record_of(d));
    ASSERT_TRUE(m.has_value()) << "round " << round;
    // Whole maps are compared, so a record mixed from both sets would fail as well.
    EXPECT_TRUE(m->entries == a.entries || m->entries == b.entries);
  }
}
