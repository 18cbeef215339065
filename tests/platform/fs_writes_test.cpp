// Writes of the file-system module at a path the page chose: a file written in pieces shows under
// its name only when complete, a kill mid-way leaves the name as it was, and no write goes
// through a link at the chosen name.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_support.hpp"

using namespace lf;
using namespace lf::test;

namespace {

// The entries of `dir` whose names begin with ".", "." and ".." left out.
std::vector<std::string> hidden_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n[0] == '.') out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

Json piece(const std::string& path, const std::string& data, const std::string& which, Json options = Json::object()) {
  options["piece"] = which;
  return {{"path", path}, {"data", data}, {"options", options}};
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(FsWrites, AFileWrittenInPiecesReplacesTheOldOneOnlyWithItsLastPiece) {
  HostFixture f;
  const std::string d = f.home / "Downloads";
  const std::string target = d + "/plan.pdf";
  write_file(target, "the old plan");
  auto started = f.call("plugin:fs|write_file", piece(target, "new ", "first"));
  ASSERT_TRUE(started.ok && started.value.is_string()) << answer_text(started);
  const Json h = {{"handle", started.value}};
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "plan ", "next", h)).ok);
  EXPECT_EQ(read_file(target), "the old plan");
  const auto parts = hidden_in(d);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].rfind(".plan.pdf.lfpart-", 0), 0u) << parts[0];
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "whole", "last", h)).ok);
  EXPECT_EQ(read_file(target), "new plan whole");
  EXPECT_TRUE(hidden_in(d).empty());

  // A broken download is discarded: the old file stays, the hidden one goes.
  auto half = f.call("plugin:fs|write_file", piece(target, "half", "first"));
  ASSERT_TRUE(half.ok);
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "", "discard", {{"handle", half.value}})).ok);
  EXPECT_EQ(read_file(target), "new plan whole");
  EXPECT_TRUE(hidden_in(d).empty());

  // A new name that must stay free: refused when taken at the start or by the end.
  const std::string fresh = d + "/fresh.pdf";
  auto fresh_start = f.call("plugin:fs|write_file", piece(fresh, "a", "first", {{"createNew", true}}));
  ASSERT_TRUE(fresh_start.ok);
  write_file(fresh, "someone else's");
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(fresh, "b", "last", {{"handle", fresh_start.value}}))),
            "ERR failed to write file at path: " + fresh + " with error: File exists (os error 17)");
  EXPECT_EQ(read_file(fresh), "someone else's");
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(fresh, "a", "first", {{"createNew", true}}))),
            "ERR failed to open file at path: " + fresh + " with error: File exists (os error 17)");
  EXPECT_TRUE(hidden_in(d).empty());

  // Pieces without a start, and an unknown piece.
  const std::string none = "ERR failed to write file at path: " + target + " with error: no file is being written there in pieces";
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(target, "x", "next"))), none);
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(target, "x", "last"))), none);
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(target, "x", "middle"))).rfind("ERR invalid args `options`", 0), 0u);
  EXPECT_EQ(read_file(target), "new plan whole");

  // The host's end drops what is unfinished.
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "left", "first")).ok);
  f.host->shutdown();
  EXPECT_TRUE(hidden_in(d).empty());
  EXPECT_EQ(read_file(target), "new plan whole");
}

// Two writers of one path each get their own sequence: the second start neither takes over
// nor mixes into the first's pieces, and a handle never serves another path.
TEST(FsWrites, EachPieceSequenceIsBoundToTheHandleItsFirstPieceAnswered) {
  HostFixture f;
  const std::string d = f.home / "Downloads";
  const std::string target = d + "/plan.pdf";
  write_file(d + "/keep", "");
  auto one = f.call("plugin:fs|write_file", piece(target, "one-a ", "first"));
  auto two = f.call("plugin:fs|write_file", piece(target, "two-a ", "first"));
  ASSERT_TRUE(one.ok && two.ok);
  ASSERT_NE(one.value, two.value);
  EXPECT_EQ(hidden_in(d).size(), 2u);
  const Json h1 = {{"handle", one.value}}, h2 = {{"handle", two.value}};
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "two-b ", "next", h2)).ok);
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "one-b ", "next", h1)).ok);
  // another path under this handle: refused, and the sequence goes on untouched
  const std::string other = d + "/other.pdf";
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(other, "x", "last", h1))),
            "ERR failed to write file at path: " + other + " with error: no file is being written there in pieces");
  EXPECT_FALSE(exists(other));
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "one-c", "last", h1)).ok);
  EXPECT_EQ(read_file(target), "one-a one-b one-c");
  // the finished handle is gone; the other sequence still ends whole
  EXPECT_FALSE(f.call("plugin:fs|write_file", piece(target, "late", "next", h1)).ok);
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(target, "two-c", "last", h2)).ok);
  EXPECT_EQ(read_file(target), "two-a two-b two-c");
  EXPECT_TRUE(hidden_in(d).empty());
}

TEST(FsWrites, AKillMidDownloadLeavesNoPartUnderTheChosenName) {
  TempDir t;
  const std::string d = t / "Downloads";
  write_file(d + "/existing.mov", "the first cut, kept");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    HostFixture f;
    const std::string big(4 << 20, 'x');
    bool ok = true;
    for (const char* name : {"/existing.mov", "/new.mov"}) {
      auto first = f.call("plugin:fs|write_file", piece(d + name, big, "first"));
      ok = ok && first.ok && f.call("plugin:fs|write_file", piece(d + name, big, "next", {{"handle", first.value}})).ok;
    }
    const char byte = ok ? '1' : '0';
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(byte, '1');
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(d + "/existing.mov"), "the first cut, kept");
  EXPECT_FALSE(exists(d + "/new.mov"));
  // What the killed run had written stays only under hidden names.
  EXPECT_EQ(hidden_in(d).size(), 2u);
}

TEST(FsWrites, ALinkAtTheChosenNameIsReplacedNeverWrittenThrough) {
  HostFixture f;
  const std::string d = f.home / "Downloads";
  const std::string outside = f.home / "Elsewhere/notes.txt";
  write_file(outside, "outside the folder");
  write_file(d + "/keep", "");
  struct Case {
    std::string what;
    std::vector<Json> options;  // one call per entry; a piece write when it names one
    bool written;               // the link gives way to the new file, or the write is refused
  } cases[] = {
      {"a whole file", {Json::object()}, true},
      {"a whole file with create", {{{"create", true}}}, true},
      {"a file in pieces", {{{"piece", "first"}}, {{"piece", "next"}}, {{"piece", "last"}}}, true},
      {"an append", {{{"append", true}}}, false},
      {"an append creating", {{{"append", true}, {"create", true}}}, false},
  };
  for (const auto& c : cases) {
    const std::string link = d + "/saved.txt";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    bool ok = true;
    Json handle;  // a piece sequence's, from its first piece
    for (Json o : c.options) {
      if (!handle.is_null()) o["handle"] = handle;
      auto a = f.call("plugin:fs|write_file", {{"path", link}, {"data", "new"}, {"options", o}});
      if (a.ok && a.value.is_string()) handle = a.value;
      ok = a.ok && ok;
    }
    EXPECT_EQ(ok, c.written) << c.what;
    EXPECT_EQ(read_file(outside), "outside the folder") << c.what;
    EXPECT_EQ(is_link(link), !c.written) << c.what;
    if (c.written) {
      EXPECT_EQ(read_file(link), std::string(c.options.size() == 1 ? "new" : "newnewnew")) << c.what;
    }
    EXPECT_TRUE(hidden_in(d).empty()) << c.what;
  }
  // A handle opened for writing refuses a link too; one for reading follows it.
  const std::string link = d + "/saved.txt";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_FALSE(f.call("plugin:fs|create", {{"path", link}}).ok);
  EXPECT_FALSE(f.call("plugin:fs|open", {{"path", link}, {"options", {{"write", true}}}}).ok);
  EXPECT_TRUE(f.call("plugin:fs|open", {{"path", link}, {"options", {{"read", true}}}}).ok);
  EXPECT_EQ(read_file(outside), "outside the folder");
}

// Sequences the page leaves open are bounded: past eight, a start is refused with an error
// before any hidden file is made, never by closing another under its writer; every way a
// sequence ends frees its place, and racing starts never pass the bound together.
TEST(FsWrites, AtMostEightSequencesAreOpenAtOnce) {
  HostFixture f;
  const std::string d = f.home / "Downloads";
  ::mkdir(d.c_str(), 0755);
  const auto refusal = [](const std::string& path) {
    return "ERR failed to open file at path: " + path +
           " with error: 8 files are being written in pieces already; finish or discard one first";
  };
  std::vector<Json> open;
  for (int i = 0; i < 2000; ++i) {
    const std::string target = d + "/f" + std::to_string(i) + ".jpg";
    auto a = f.call("plugin:fs|write_file", piece(target, "x", "first"));
    if (i < 8) {
      ASSERT_TRUE(a.ok) << answer_text(a);
      open.push_back({{"handle", a.value}});
    } else {
      ASSERT_EQ(answer_text(a), refusal(target));
    }
  }
  EXPECT_EQ(hidden_in(d).size(), 8u);
  // the open ones go on untouched
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(f.call("plugin:fs|write_file", piece(d + "/f" + std::to_string(i) + ".jpg", "y", "next", open[i])).ok);
  // each end frees one place: the last piece, a discard
  const std::string spare = d + "/spare.jpg";
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(d + "/f0.jpg", "z", "last", open[0])).ok);
  EXPECT_EQ(read_file(d + "/f0.jpg"), "xyz");
  auto again = f.call("plugin:fs|write_file", piece(spare, "s", "first"));
  ASSERT_TRUE(again.ok) << answer_text(again);
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", piece(spare, "s", "first"))), refusal(spare));
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(d + "/f1.jpg", "", "discard", open[1])).ok);
  ASSERT_TRUE(f.call("plugin:fs|write_file", piece(spare, "s", "first")).ok);
  f.host->shutdown();
  EXPECT_TRUE(hidden_in(d).empty());
}

TEST(FsWrites, RacingStartsNeverPassTheBound) {
  HostFixture f;
  const std::string d = f.home / "Downloads";
  ::mkdir(d.c_str(), 0755);
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  for (int i = 0; i < 32; ++i)
    threads.emplace_back([&, i] {
      if (f.call("plugin:fs|write_file", piece(d + "/r" + std::to_string(i) + ".jpg", "x", "first")).ok) ++started;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 8);
  EXPECT_EQ(hidden_in(d).size(), 8u);
}
