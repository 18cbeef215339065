// Hidden part files: any name the folder takes can be written through one, and the ones a
// killed run left are removed at the next start, never a file that is not that very one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/startup.hpp"
#include "common/app_paths.hpp"
#include "common/part_file.hpp"
#include "common/utf8.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;

namespace {

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(PartFile, ANameUpToTheFolderLimitIsWrittenWholeUnderItsOwnName) {
  TempDir dir;
  struct Case {
    std::string name;
  } cases[] = {
      {repeat("a", 200) + ".jpg"},
      {repeat("b", 236) + ".jpg"},  // 240: the longest whose hidden form fits uncut
      {repeat("c", 237) + ".jpg"},  // 241
      {repeat("d", 251) + ".jpg"},  // 255, the limit
      {repeat("\xc3\xa9", 125) + ".jpg"},  // 254 bytes of two-byte letters: never cut inside one
      {repeat("\xe6\x97\xa5", 84) + ".raw"},  // 256 is too long for the folder itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string target = dir / c.name;
    auto part = PartFile::create(target);
    if (c.name.size() > 255) {
      // the folder refuses the name itself, and says so; nothing is left
      if (part) {
        ASSERT_TRUE(part->write("x"));
        EXPECT_EQ(part->commit().error(), "File name too long (os error 36)");
      }
      EXPECT_TRUE(entries_of(dir.path()).empty());
      continue;
    }
    ASSERT_TRUE(part) << part.error();
    const std::string hidden = part->hidden_path().substr(part->hidden_path().rfind('/') + 1);
    EXPECT_LE(hidden.size(), 255u);
    EXPECT_EQ(hidden[0], '.');
    EXPECT_NE(hidden.find(".lfpart-"), std::string::npos);
    const std::string kept = hidden.substr(1, hidden.find(".lfpart-") - 1);
    EXPECT_EQ(c.name.rfind(kept, 0), 0u) << "the hidden name starts with the name";
    EXPECT_TRUE(is_valid_utf8(kept)) << "cut inside a letter";
    if (c.name.size() <= 240) {
      EXPECT_EQ(kept, c.name);
    }
    ASSERT_TRUE(part->write("the whole photo"));
    ASSERT_TRUE(part->commit());
    EXPECT_EQ(read_file(target), "the whole photo");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{c.name});
    ::unlink(target.c_str());
  }
}

// A process that records part files in `records` and writes one for each name, then waits
// to be killed; answers its pid once they are written.
static pid_t start_writer(const std::string& records, const std::vector<std::string>& targets) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    start_part_file_records(records);
    bool ok = true;
    std::vector<PartFile> parts;
    for (const auto& t : targets) {
      auto p = PartFile::create(t);
      ok = ok && p && p->write(std::string(1 << 20, 'x'));
      if (p) parts.push_back(std::move(p).value());
    }
    const char byte = ok ? '1' : '0';
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool ok = pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
  ::close(ready[0]);
  return ok ? pid : -1;
}

static void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A run killed while writing leaves its hidden files; the next start removes exactly those:
// not the files of a run still going, not a file that took a recorded name since.
TEST(PartFile, TheNextStartRemovesOnlyThePartFilesAKilledRunLeft) {
  TempDir home;
  const std::string config = home / "config";
  const std::string records = config + "/com.lumen.fold/part-files";
  const std::string downloads = home / "Downloads";
  ::mkdir(downloads.c_str(), 0755);
  ASSERT_TRUE(create_dirs(records, 0700));
  // a run still going keeps its part file, through the killed run's start and the next one
  const pid_t running = start_writer(records, {downloads + "/d.raw"});
  ASSERT_GT(running, 0);
  struct Reap {
    pid_t pid;
    ~Reap() { kill_and_reap(pid); }
  } reap_running{running};
  const pid_t killed = start_writer(records, {downloads + "/a.raw", downloads + "/b.raw", downloads + "/c.raw"});
  ASSERT_GT(killed, 0);
  kill_and_reap(killed);
  std::vector<std::string> hidden;
  for (const auto& n : entries_of(downloads))
    if (n.rfind(".d.raw", 0) != 0) hidden.push_back(n);
  ASSERT_EQ(hidden.size(), 3u);
  std::sort(hidden.begin(), hidden.end());
  // b's part file was replaced by another program's file of the same name since
  const std::string b = downloads + "/" + hidden[1];
  ::unlink(b.c_str());
  write_file(b, "another program's file");
  std::vector<std::string> with_running = entries_of(downloads);
  ASSERT_EQ(with_running.size(), 4u);

  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  char arg0[] = "lumenfold";
  char* argv[] = {arg0, nullptr};
  auto core = assemble_core(1, argv);  // the next start
  ::unsetenv("XDG_CONFIG_HOME");
  auto left = entries_of(downloads);
  std::sort(left.begin(), left.end());
  std::vector<std::string> want;
  for (const auto& n : with_running)
    if (n != hidden[0] && n != hidden[2]) want.push_back(n);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(read_file(b), "another program's file");
  // only the running writer's record is left
  EXPECT_EQ(entries_of(records).size(), 1u);
}

namespace {

// The records sweep in a child process: answers whether it returned within the bound (a FIFO
// opened for reading would hold it for good).
bool sweep_returns(const std::string& records) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    start_part_file_records(records);
    ::_exit(0);
  }
  int status = -1;
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  if (!ended) kill_and_reap(pid);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A killed run's records and part files in `records` (made there), and the part files' names.
std::vector<std::string> killed_run(const std::string& records, const std::string& downloads,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> targets;
  for (const auto& n : names) targets.push_back(downloads + "/" + n);
  const pid_t pid = start_writer(records, targets);
  if (pid <= 0) return {};
  kill_and_reap(pid);
  return entries_of(downloads);
}

}  // namespace

// Anything but a regular file among the records is left as it is and never opened for
// reading in a way that blocks; a link never leads the sweep out of the records folder.
TEST(PartFile, TheSweepTakesOnlyTheRecordsFolderOwnRegularFiles) {
  TempDir home;
  const std::string config = home / "config";
  const std::string records = config + "/com.lumen.fold/part-files";
  const std::string outside = home / "elsewhere";
  const std::string downloads = home / "Downloads", kept = home / "Kept";
  ::mkdir(downloads.c_str(), 0755);
  ::mkdir(kept.c_str(), 0755);
  ASSERT_TRUE(create_dirs(records, 0700));
  ASSERT_TRUE(create_dirs(outside, 0700));
  // another folder's records, and the part files they name, which no start of ours may touch
  const auto kept_parts = killed_run(outside, kept, {"k1.raw", "k2.raw"});
  ASSERT_EQ(kept_parts.size(), 2u);
  const auto outside_records = entries_of(outside);
  ASSERT_EQ(outside_records.size(), 2u);
  // the killed run of our own, whose part file the sweep still removes
  ASSERT_EQ(killed_run(records, downloads, {"own.raw"}).size(), 1u);
  const std::string ended = "0-1-0-";  // an owner that is never alive
  const std::string fifo = records + "/" + ended + "fifo.rec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sock = records + "/" + ended + "socket.rec";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // a device-like special file (the null device's numbers); only root may make one
  const std::string dev = records + "/" + ended + "device.rec";
  const bool made_dev = ::mknod(dev.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  // links to a file outside and to the outside folder
  ASSERT_EQ(::symlink((outside + "/" + outside_records[0]).c_str(), (records + "/" + ended + "link.rec").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (records + "/" + ended + "dir.rec").c_str()), 0);

  ASSERT_TRUE(sweep_returns(records));
  EXPECT_TRUE(entries_of(downloads).empty()) << "our own killed run's part file is removed";
  std::vector<std::string> left = entries_of(records), want = {ended + "fifo.rec", ended + "socket.rec",
                                                                ended + "link.rec", ended + "dir.rec"};
  if (made_dev) want.push_back(ended + "device.rec");
  std::sort(left.begin(), left.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(entries_of(outside), outside_records);
  EXPECT_EQ(entries_of(kept), kept_parts);

  // the whole start, in this process, with the same folder
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  char arg0[] = "lumenfold";
  char* argv[] = {arg0, nullptr};
  auto core = assemble_core(1, argv);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(entries_of(outside), outside_records);
  EXPECT_EQ(entries_of(kept), kept_parts);
  ::close(s);
}

TEST(PartFile, ARecordsFolderThatIsALinkIsNeitherSweptNorWrittenThrough) {
  TempDir home;
  const std::string outside = home / "elsewhere", kept = home / "Kept";
  ::mkdir(kept.c_str(), 0755);
  ASSERT_TRUE(create_dirs(outside, 0700));
  const auto kept_parts = killed_run(outside, kept, {"k1.raw", "k2.raw", "k3.raw"});
  ASSERT_EQ(kept_parts.size(), 3u);
  const auto outside_records = entries_of(outside);
  const std::string records = home / "part-files";
  ASSERT_EQ(::symlink(outside.c_str(), records.c_str()), 0);

  ASSERT_TRUE(sweep_returns(records));
  EXPECT_EQ(entries_of(outside), outside_records);
  EXPECT_EQ(entries_of(kept), kept_parts);
  // a part file written after such a start is not recorded through the link either
  const pid_t pid = ::fork();
  if (pid == 0) {
    start_part_file_records(records);
    auto p = PartFile::create(kept + "/new.raw");
    const bool ok = p && p->write("x") && entries_of(outside) == outside_records;
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries_of(outside), outside_records);
}
