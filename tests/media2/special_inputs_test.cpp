// Inputs that used to act on the wrong file or block for good: path arguments holding NUL,
// FIFOs in place of media. Each answers a clear error and changes nothing on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/json_util.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

// Every entry below `root` with its size (folders -1), to see that nothing changed.
std::map<std::string, long long> snapshot(const std::string& root) {
  // Sizes are asked of regular files alone. FIFOs, devices and links that lead to them get -1 as
  // folders do, so an entry turned into a regular file shows up as a difference.
  std::map<std::string, long long> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_regular_file() ? static_cast<long long>(e.file_size()) : -1;
  }
  return out;
}

// `files` must hold at least one path, as the first also becomes `primary_path`.
Json asset(const std::string& type, const std::vector<std::string>& files, const std::string& name) {
  return Json{{"id", "x"},      {"primary_path", files[0]}, {"all_exposures", files}, {"room_label", "Extras"},
              {"timestamp", 0}, {"created", 0},             {"asset_type", type},     {"name", name}};
}

// The driver under a hard bound, so a command that blocks fails the test instead of hanging it.
RunResult bounded_invoke(const std::string& command, const Json& args) {
  // SIGKILL cannot be caught or ignored, so the driver cannot put off its end after 20 seconds by
  // handling the signal.
  return run_program({"timeout", "-s", "KILL", "20", LF_INVOKE_PATH, command, args.dump()});
}

}  // namespace

TEST(SpecialInputs, NulInPathArgumentsIsRefusedBeforeAnythingRuns) {
  TempDir t;
  write_file(t / "shoot/keep.jpg", "keep");
  write_file(t / "shoot/a", "");
  // The folder `shoot` stays with keep.jpg alone in it, so a file renamed there appears as a new
  // name in the snapshot.
  fs::remove(t / "shoot/a");
  write_file(t / "card/IMG_0001.JPG", "photo");
  // Built by count, because a string made from the literal "\0" would be empty. Appended to a
  // path, it gives one that C calls read only up to the NUL: `keep_nul` would then mean the
  // existing shoot/keep.jpg.
  const std::string nul = std::string(1, '\0');
  const std::string keep_nul = t / "shoot/keep.jpg" + nul + ".tmp";
  const std::string shown = t / "shoot/keep.jpg\\0.tmp";
  // `key` is the top-level argument, even where the bad path sits deeper: a NUL inside
  // `all_exposures` is reported under `stack`. `value_shown` has the NUL written out as a
  // backslash and a zero.
  auto refused = [](const std::string& key, const std::string& command, const std::string& value_shown) {
    return "ERR invalid args `" + key + "` for command `" + command + "`: invalid value: string \"" + value_shown +
           "\", expected a path without NUL bytes";
  };
  // Several of these paths, cut at the NUL, name something that exists: "shoot\0x" would become
  // the folder `shoot`. The last case ends in its NUL, so a NUL with nothing after it must be
  // refused too.
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"delete_asset", {{"stack", asset("Bracket", {keep_nul}, "keep.jpg")}}, refused("stack", "delete_asset", shown)},
      {"rename_asset",
       {{"stack", asset("Video", {t / "shoot/keep.jpg"}, "keep.jpg")}, {"newNames", {"a" + nul + "b"}}},
       refused("newNames", "rename_asset", "a\\0b")},
      {"copy_media",
       {{"sources", {t / "card"}}, {"destination", t / "shoot" + nul + "x"}},
       refused("destination", "copy_media", t / "shoot\\0x")},
      {"copy_media", {{"sources", {keep_nul}}, {"destination", t / "out"}}, refused("sources", "copy_media", shown)},
      {"commit_sorted_stacks",
       {{"stacks", Json::array({asset("Bracket", {t / "shoot/keep.jpg"}, "keep.jpg")})},
        {"outputFolder", t / "shoot" + nul + "x"}},
       refused("outputFolder", "commit_sorted_stacks", t / "shoot\\0x")},
      {"get_image_preview", {{"path", keep_nul}, {"highRes", false}}, refused("path", "get_image_preview", shown)},
      {"trim_video", {{"inputPath", keep_nul}, {"startTime", 0}, {"endTime", 1}}, refused("inputPath", "trim_video", shown)},
      {"generate_folders",
       {{"outputDir", t / "shoot/1_9am" + nul + "x"}, {"includeExtras", true}, {"autoCreateAerials", true},
        {"autoCreateVideos", true}},
       refused("outputDir", "generate_folders", t / "shoot/1_9am\\0x")},
      {"move_sorted_asset",
       {{"shootFolder", t / "shoot"}, {"files", {keep_nul}}, {"targetRoom", "Extras"}},
       refused("files", "move_sorted_asset", shown)},
      {"empty_directory_to_trash", {{"path", t / "shoot" + nul}, {"trashPath", t / "trash"}},
       refused("path", "empty_directory_to_trash", t / "shoot\\0")},
  };
  // Taken once and compared after each command, so the trace of the first failure names the
  // command that changed something.
  const auto before = snapshot(t.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = bounded_invoke(c.command, c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, c.answer + "\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a command
// that simply opened one would run into the bound of `bounded_invoke`.
TEST(SpecialInputs, FifosInPlaceOfMediaAnswerAtOnceAndChangeNothing) {
  TempDir t;
  for (const char* name : {"IMG_0001.ARW", "IMG_0002.JPG", "clip.mp4", "IMG_0003.CR3"})
    ASSERT_EQ(::mkfifo((t / name).c_str(), 0644), 0);
  // A link to a FIFO is judged by what it leads to.
  fs::create_symlink(t / "clip.mp4", t / "link.mov");
  // The answer names the path as it was given, link.mov and not its target clip.mp4. /dev/zero is
  // no FIFO: it opens at once but its data never ends. IMG_0003.CR3 has no case here and is there
  // for the scan below.
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"get_image_preview", {{"path", t / "IMG_0001.ARW"}, {"highRes", false}}, t / "IMG_0001.ARW"},
      {"get_image_preview", {{"path", t / "IMG_0001.ARW"}, {"highRes", true}}, t / "IMG_0001.ARW"},
      {"get_image_preview", {{"path", t / "IMG_0002.JPG"}, {"highRes", false}}, t / "IMG_0002.JPG"},
      {"get_image_preview", {{"path", t / "clip.mp4"}, {"highRes", false}}, t / "clip.mp4"},
      {"get_image_preview", {{"path", t / "link.mov"}, {"highRes", false}}, t / "link.mov"},
      {"get_image_preview", {{"path", "/dev/zero"}, {"highRes", false}}, "/dev/zero"},
      {"trim_video", {{"inputPath", t / "clip.mp4"}, {"startTime", 0}, {"endTime", 2}}, t / "clip.mp4"},
      {"trim_video", {{"inputPath", t / "link.mov"}, {"startTime", 0}, {"endTime", 2}}, t / "link.mov"},
  };
  const auto before = snapshot(t.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto r = bounded_invoke(c.command, c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "ERR " + c.answer + " is not a regular file\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
  // A scan lists the FIFOs as nothing and still answers.
  auto scan = bounded_invoke("scan_directory", {{"folderPath", t.path()}});
  // Unlike the commands above, a scan succeeds with an empty list.
  EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
  EXPECT_EQ(scan.out, "[]\n");
}

TEST(SpecialInputs, FfmpegDiesWithTheDriver) {
  TempDir t;
  fs::create_directories(t / "bin");
  // An ffmpeg that never finishes, telling where it runs.
  write_file(t / "bin/ffmpeg", "#!/bin/sh\necho $$ > '" + t / "ffmpeg.pid" + "'\nexec sleep 600\n");
  // The execute bit is needed for the PATH search to run the script. Its `exec sleep` keeps the
  // process number that `$$` wrote, so the file names the process that goes on sleeping.
  fs::permissions(t / "bin/ffmpeg", fs::perms::owner_all);
  fs::copy_file(fixture("camera/small_video.mp4"), t / "clip.mp4");
  const std::string args = Json({{"path", t / "clip.mp4"}, {"highRes", false}}).dump();
  // `exec` puts the driver in place of the background subshell, so `$!` is the driver's own
  // number. `wait` holds the outer shell until the driver ends, which lets the `waitpid` below
  // stand for the driver's end.
  const std::string script = "PATH='" + t / "bin" + "':$PATH exec '" + LF_INVOKE_PATH + "' get_image_preview '" + args +
                             "' & echo $! > '" + t / "driver.pid" + "'; wait";
  const pid_t sh = ::fork();
  // `_exit` keeps a failed child from running the test program's exit handlers and flushing its
  // copied buffers.
  if (sh == 0) {
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The shell makes the file before it writes the number: wait for the whole line.
  auto read_pid = [&](const std::string& file) {
    // On timeout the answer is 0, which the assertions below stop before it reaches `kill`, where
    // 0 would mean the test's own process group.
    const auto until = std::chrono::steady_clock::now() + lf::test::scaled(std::chrono::seconds(10));
    std::string text;
    while ((text = exists(file) ? read_file(file) : "").empty() || text.back() != '\n') {
      if (std::chrono::steady_clock::now() > until) return 0;
      ::usleep(20'000);
    }
    return std::stoi(text);
  };
  // Waiting for this file first makes sure the driver has already started ffmpeg when the signal
  // is sent.
  const int ffmpeg = read_pid(t / "ffmpeg.pid");
  const int driver = read_pid(t / "driver.pid");
  ASSERT_GT(ffmpeg, 0);
  ASSERT_GT(driver, 0);
  ASSERT_EQ(::kill(driver, SIGTERM), 0);
  int status = 0;
  ::waitpid(sh, &status, 0);
  bool gone = false;
  // Up to 200 looks 50 ms apart, about ten seconds. The process is a grandchild, so `waitpid`
  // cannot be used on it.
  for (int i = 0; i < 200 && !gone; ++i) {
    // Gone, or a zombie that nobody has reaped yet.
    const std::string stat = exists("/proc/" + std::to_string(ffmpeg) + "/stat")
                                 ? read_file("/proc/" + std::to_string(ffmpeg) + "/stat")
                                 : "";
    // The state follows the program name, as in "1234 (sleep) Z". The last parenthesis is sought
    // because the name may itself contain some.
    const auto close = stat.rfind(')');
    // Signal 0 only probes, and it still succeeds on a zombie, hence the second test. `close` is
    // checked first because `compare` throws on a position past the end.
    gone = ::kill(ffmpeg, 0) != 0 || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
    if (!gone) ::usleep(50'000);
  }
  EXPECT_TRUE(gone) << "ffmpeg " << ffmpeg << " outlived the driver";
  // The expectation above does not end the test, so a surviving process is still killed here
  // instead of sleeping out its 600 seconds.
  if (!gone) ::kill(ffmpeg, SIGKILL);
}
