#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/json_util.hpp"
#include "storage/trash_record.hpp"
#include "storage_fixtures.hpp"

using lf::Json;
using lf::test::ShmDir;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

uint64_t wall_now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The test's own home folder, so the user's real folders never count as protected here.
class StorageCommands : public ::testing::Test {
 protected:
  TempDir root_;
  std::string home_ = root_ / "home";
  void SetUp() override { fs::create_directories(home_); }

  lf::test::RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("HOME", home_);
    env.emplace("XDG_CONFIG_HOME", home_ + "/.config");
    return lf::test::invoke(args, env);
  }
  // One command; its answer line parsed (or the ERR text in "error").
  Json call(const std::string& name, const Json& args, std::map<std::string, std::string> env = {}) {
    auto r = run({name, args.dump()}, std::move(env));
    const auto lines = r.lines();
    EXPECT_FALSE(lines.empty()) << r.err;
    if (lines.empty()) return nullptr;
    const std::string& last = lines.back();
    if (last.rfind("ERR ", 0) == 0) return Json{{"error", last.substr(4)}};
    return Json::parse(last);
  }
};

}  // namespace

TEST_F(StorageCommands, EmptyingPicksTheNextFreeNameAndRecordsIt) {
  const std::string src = root_ / "Shoots", trash = root_ / "Trash";
  lf::test::write_file(src + "/a.jpg", "new");
  lf::test::write_file(trash + "/a.jpg", "first");
  lf::test::write_file(trash + "/a (2).jpg", "second");
  const Json r = call("empty_directory_to_trash", {{"path", src}, {"trashPath", trash}});
  EXPECT_EQ(r.dump(), R"({"moved":["a (3).jpg"],"movedCount":1,"movedBytes":3,"failed":[],"kept":0})");
  EXPECT_EQ(lf::test::read_file(trash + "/a (3).jpg"), "new");
  const auto rec = lf::storage::read_manifest(trash).entries;
  ASSERT_EQ(rec.count("a (3).jpg"), 1u);
  EXPECT_LE(wall_now() - rec.at("a (3).jpg"), 60u);
  // What was there unrecorded is recorded from now, with the same time.
  EXPECT_EQ(rec, (std::map<std::string, uint64_t>{
                     {"a.jpg", rec.at("a (3).jpg")}, {"a (2).jpg", rec.at("a (3).jpg")}, {"a (3).jpg", rec.at("a (3).jpg")}}));
}

TEST_F(StorageCommands, ProtectedFoldersAreRefusedWithTheirTexts) {
  EXPECT_EQ(call("empty_trash", {{"trashPath", "/"}})["error"],
            "\"/\" is a system or top-level folder and can't be emptied from here.");
  EXPECT_EQ(call("empty_trash", {{"trashPath", home_}})["error"],
            "\"" + home_ + "\" is a system or top-level folder and can't be emptied from here.");
  EXPECT_EQ(call("clear_directory_contents", {{"path", home_ + "/"}})["error"],
            "\"" + home_ + "\" is a system or top-level folder and can't be emptied from here.");
  EXPECT_EQ(call("purge_trash_by_age", {{"trashPath", home_}, {"maxAgeSecs", 604800}})["error"],
            "\"" + home_ + "\" is a system or top-level folder and can't be used as the Trash.");
  EXPECT_EQ(call("empty_trash", {{"trashPath", root_ / "gone"}})["error"], "\"" + root_ / "gone" + "\" no longer exists.");
  EXPECT_EQ(call("purge_trash_by_age", {{"trashPath", root_ / "gone"}, {"maxAgeSecs", 1}})["error"],
            "The Trash folder \"" + root_ / "gone" + "\" is not there.");

  // The user's removable-media folders, named by USER.
  const std::string user = "lf-test-" + std::to_string(::getpid());
  for (const std::string base : {"/media", "/run/media"}) {
    const bool had_base = fs::exists(base);
    std::error_code ec;
    fs::create_directories(base + "/" + user, ec);
    if (ec) {
      GTEST_SKIP() << "cannot create " << base << "/" << user << " here";
    }
    const Json r = call("empty_trash", {{"trashPath", base + "/" + user}}, {{"USER", user}});
    fs::remove(base + "/" + user, ec);
    if (!had_base) fs::remove(base, ec);
    EXPECT_EQ(r["error"], "\"" + base + "/" + user + "\" is a system or top-level folder and can't be emptied from here.");
  }
}

TEST_F(StorageCommands, SweepNeedsAnArmingTimeAndMovesOnlyWhatQualifies) {
  EXPECT_EQ(call("sweep_directory_to_trash", {{"path", ""}, {"trashPath", ""}, {"maxAgeSecs", 0}, {"armedAt", 0}})["error"],
            "The automatic sweep was asked to run without an arming time.");
  const std::string src = root_ / "Output", trash = root_ / "Trash";
  fs::create_directories(trash);
  lf::test::write_file(src + "/6-1-25/Main/a.jpg", "aaaa");
  lf::test::write_file(src + "/recent.jpg", "r");
  lf::test::set_tree_mtime(src + "/6-1-25", 1'600'000'000);
  EXPECT_EQ(call("sweep_directory_to_trash",
                 {{"path", src}, {"trashPath", trash}, {"maxAgeSecs", 0}, {"armedAt", 1}})["error"],
            "A retention period of zero was given; refusing to sweep.");
  const Json r = call("sweep_directory_to_trash",
                      {{"path", src}, {"trashPath", trash}, {"maxAgeSecs", 86400}, {"armedAt", wall_now() - 3600}});
  EXPECT_EQ(r.dump(), R"({"moved":["6-1-25"],"movedCount":1,"movedBytes":4,"failed":[],"kept":1})");
  EXPECT_TRUE(fs::exists(src + "/recent.jpg"));
}

TEST_F(StorageCommands, PurgeDeletesWhatIsDueAndRefusesBadAges) {
  const std::string trash = root_ / "Trash";
  lf::test::write_file(trash + "/due", "d");
  lf::test::write_file(trash + "/fresh", "f");
  const uint64_t now = wall_now();
  ASSERT_TRUE(lf::storage::write_manifest(trash, {{{"due", now - 7200}, {"fresh", now - 60}}}).ok());
  for (const char* bad : {"-1", "1.5"}) {
    auto r = run({"purge_trash_by_age", "{\"trashPath\":\"" + trash + "\",\"maxAgeSecs\":" + bad + "}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERR invalid args `maxAgeSecs` for command `purge_trash_by_age`"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(fs::exists(trash + "/due"));
  EXPECT_EQ(call("purge_trash_by_age", {{"trashPath", trash}, {"maxAgeSecs", 3600}}).dump(), R"({"removed":1,"failed":[]})");
  EXPECT_FALSE(lf::test::exists(trash + "/due"));
  EXPECT_TRUE(fs::exists(trash + "/fresh"));
  EXPECT_EQ(call("empty_trash", {{"trashPath", trash}}).dump(), R"({"removed":2,"failed":[]})");
}

TEST_F(StorageCommands, StatisticsEqualFindTotalsAndTellVolumesApart) {
  const std::string dir = root_ / "Media";
  lf::test::write_file(dir + "/card/DCIM/IMG_0001.ARW", std::string(4096, 'r'));
  lf::test::write_file(dir + "/card/DCIM/IMG_0002.ARW", std::string(1000, 'r'));
  lf::test::write_file(dir + "/.hidden", "h");
  fs::create_symlink(dir + "/card", dir + "/link-to-card");
  fs::create_directories(dir + "/empty");
  auto f = lf::test::run_program({"find", dir, "!", "-type", "d", "-printf", "%s\\n"});
  uint64_t bytes = 0, count = 0;
  for (const auto& l : f.lines()) {
    bytes += std::stoull(l);
    ++count;
  }
  const Json s = call("get_directory_stats", {{"path", dir}});
  EXPECT_EQ(s["exists"], true);
  EXPECT_EQ(s["sizeBytes"].get<uint64_t>(), bytes);
  EXPECT_EQ(s["fileCount"].get<uint64_t>(), count);
  EXPECT_EQ(count, 4u);

  ShmDir shm;
  if (!shm.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  const Json other = call("get_directory_stats", {{"path", shm.path()}});
  const Json missing = call("get_directory_stats", {{"path", shm / "not-yet"}});
  ASSERT_TRUE(s["volumeId"].is_string());
  EXPECT_FALSE(s["volumeId"].get<std::string>().empty());
  EXPECT_NE(s["volumeId"], other["volumeId"]);
  EXPECT_EQ(missing["volumeId"], other["volumeId"]);
  EXPECT_EQ(missing["exists"], false);
}

TEST_F(StorageCommands, AKilledEmptyingNeverLeavesATruncatedRecord) {
  const std::string src = root_ / "Shoots", trash = root_ / "Trash";
  fs::create_directories(trash);
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 1500; ++i) lf::test::write_file(src + "/r" + std::to_string(round) + "_" + std::to_string(i) + ".jpg", "x");
    const std::string args = Json{{"path", src}, {"trashPath", trash}}.dump();
    std::vector<std::string> argv{LF_INVOKE_PATH, "empty_directory_to_trash", args};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::string home_env = "HOME=" + home_;
    char* envp[] = {home_env.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(::posix_spawn(&pid, LF_INVOKE_PATH, nullptr, nullptr, cargv.data(), envp), 0);
    ::usleep(150000 + 50000 * round);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string rec = trash + "/" + lf::storage::kRecordName;
    if (!lf::test::exists(rec)) continue;
    auto parsed = lf::storage::parse_manifest(lf::test::read_file(rec));
    ASSERT_TRUE(parsed.has_value()) << "round " << round;
    for (const auto& [name, at] : parsed->entries) EXPECT_TRUE(lf::test::exists(trash + "/" + name)) << name;
  }
}

TEST_F(StorageCommands, AnUnreadableFileStaysWhereItWasWhenTheTrashIsOnAnotherVolume) {
  ShmDir shm;
  if (!shm.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  const std::string src = root_ / "Shoots";
  lf::test::write_file(src + "/ok.jpg", "fine");
  lf::test::write_file(src + "/secret.jpg", "nobody may read this");
  lf::test::write_file(src + "/shoot/inner-secret.jpg", "nor this");
  ::chmod((src + "/secret.jpg").c_str(), 0000);
  ::chmod((src + "/shoot/inner-secret.jpg").c_str(), 0000);
  const std::string args = Json{{"path", src}, {"trashPath", shm.path()}}.dump();
  lf::test::RunResult r;
  if (::getuid() == 0) {
    // Root reads everything: run the command as an unprivileged user instead.
    struct stat st;
    if (::stat("/usr/sbin/runuser", &st) != 0 && ::stat("/sbin/runuser", &st) != 0) GTEST_SKIP() << "no runuser";
    for (const std::string& p : {root_.path(), home_, src, src + "/shoot", shm.path()}) {
      ::chmod(p.c_str(), 0755);
      if (::chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand folders to nobody";
    }
    r = lf::test::run_program({"runuser", "-u", "nobody", "--", "env", "HOME=" + home_,
                               "XDG_CONFIG_HOME=" + home_ + "/.config", LF_INVOKE_PATH, "empty_directory_to_trash",
                               args});
  } else {
    r = run({"empty_directory_to_trash", args});
  }
  ASSERT_FALSE(r.lines().empty()) << r.err;
  const Json answer = Json::parse(r.lines().back());
  EXPECT_EQ(answer["moved"], Json::array({"ok.jpg"})) << answer.dump();
  std::set<std::string> failed(answer["failed"].begin(), answer["failed"].end());
  EXPECT_EQ(failed, (std::set<std::string>{"secret.jpg (Permission denied (os error 13))",
                                           "shoot (Permission denied (os error 13))"}));
  EXPECT_TRUE(lf::test::exists(src + "/secret.jpg"));
  EXPECT_TRUE(lf::test::exists(src + "/shoot/inner-secret.jpg"));
  EXPECT_FALSE(lf::test::exists(shm / "secret.jpg"));
  EXPECT_FALSE(lf::test::exists(shm / "shoot"));  // the partial copy is cleaned up
  EXPECT_EQ(lf::test::read_file(shm / "ok.jpg"), "fine");
}
