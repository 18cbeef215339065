// Delivery over SFTP to the servers clients run, each a row of one table: OpenSSH taking the
// password plainly or through keyboard-interactive only, proftpd's mod_sftp the same two
// ways, dropbear at its small receive window. Each row connects, lists, uploads a folder with
// hard names, downloads it back, resumes after the server is killed and stops an upload;
// moves files of every size around the channel window both ways; renames and deletes a folder
// again and again; stops an upload and a download on a server that stopped answering; and
// lists, downloads, renames and deletes names that are not UTF-8. Every byte is checked by
// sha256 on the server's disk. Then the host keys: a server with ed25519, ecdsa and rsa keys
// and a known_hosts holding one of them, none, or a wrong one; the log-in refusals; and
// dropbear at receive windows of many sizes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <future>
#include <random>
#include <set>

#include "common/utf8.hpp"

#include "helpers.hpp"
#include "sftp_servers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sftp::Auth;
using sftp::Software;

namespace {

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + i / 997);
  return s;
}

std::string sha256_of(const std::string& path) {
  auto r = run_program({"sha256sum", "--", path});
  return r.status == 0 ? r.out.substr(0, 64) : "unreadable: " + r.err;
}

// Names as shoots carry them: accents, dashes, quotes, shell and URL characters, spaces at
// the edges, other scripts, emoji; a nested folder and an empty file.
std::map<std::string, std::string> make_shoot(const std::string& root) {
  const std::map<std::string, std::string> files = {
      {"Salle à manger (1).jpg", pattern(70'000, 1)},
      {"Cuisine – vue #2 100%.jpg", pattern(300'000, 2)},
      {"-début 'quote' \"double\" & $HOME `tick`;.jpg", pattern(5'000, 3)},
      {"a,b=c+d[1]{2}~!@.JPG", "tiny"},
      {"日本語の部屋/写真 📷 01.jpg", pattern(1'500'000, 4)},
      {"日本語の部屋/ leading and trailing space .jpg", pattern(12'345, 5)},
      {"日本語の部屋/empty.bin", ""},
  };
  fs::create_directories(root + "/日本語の部屋");
  for (const auto& [rel, data] : files) write_file(root + "/" + rel, data);
  return files;
}

Json upload_args(const std::string& local, const std::string& target, bool dir, uint16_t port, double mbps = 0) {
  return Json{{"localPath", local}, {"remoteTarget", target}, {"isDirectory", dir}, {"conflictAction", "overwrite"},
              {"host", "127.0.0.1"}, {"port", port}, {"username", servers::kUser}, {"password", servers::kPassword},
              {"tlsMode", "sftp"}, {"speedLimitMbps", mbps}};
}

std::string first_message_starting(InProcessCore& core, const std::string& prefix) {
  for (const auto& m : log_messages(core))
    if (m.rfind(prefix, 0) == 0) return m;
  return {};
}

struct Row {
  Software software;
  Auth auth;
};
// The row's name in test output.
void PrintTo(const Row& row, std::ostream* os) { *os << sftp::name_of(row.software, row.auth); }

constexpr Row kRows[] = {{Software::openssh, Auth::password},
                         {Software::openssh, Auth::keyboard_interactive},
                         {Software::proftpd, Auth::password},
                         {Software::proftpd, Auth::keyboard_interactive},
                         {Software::dropbear, Auth::password}};

}  // namespace

class SftpServerMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sftp::proftpd_present()) GTEST_SKIP() << "proftpd is not unpacked: run scripts/setup --test";
  }
};

// One row of the table per server, each its own test.
class SftpServerRow : public SftpServerMatrix, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SftpServerMatrix::SetUp();
    if (GetParam().software == Software::dropbear && !sftp::dropbear_present())
      GTEST_SKIP() << "dropbear is not installed: run scripts/setup --test";
  }
};

TEST_P(SftpServerRow, ConnectsListsUploadsDownloadsResumesAndStops) {
  const Row row = GetParam();
  sftp::Server srv(row.software, row.auth);
  servers::ProcessHome home(srv.known_hosts());
  TempDir local;
  const auto files = make_shoot(local / "shoot");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");
  if (row.auth == Auth::keyboard_interactive) {
    // The server may write its line just after answering.
    const std::string said = row.software == Software::openssh ? "Accepted keyboard-interactive/pam"
                                                               : "via 'keyboard-interactive' method";
    EXPECT_TRUE(wait_until([&] { return read_file(srv.log()).find(said) != std::string::npos; }, 10s))
        << read_file(srv.log());
  }

  // The folder goes up whole, each file's bytes as they were.
  auto up = core.call("upload_file_ftp", upload_args(local / "shoot", srv.root, true, srv.port));
  ASSERT_TRUE(up.ok) << up.error;
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of(srv.root + "/shoot/" + rel), sha256_of(local / ("shoot/" + rel))) << rel;
  EXPECT_EQ(core.event_count("upload-file-done"), files.size());

  // The listing names what is there, sizes included.
  auto listed = core.call("list_ftp_files", {{"path", srv.root + "/shoot"}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::map<std::string, uint64_t> seen;
  const Json entries = listed.value_text.empty() ? listed.value : Json::parse(listed.value_text);
  for (const auto& e : entries) seen[e["name"].get<std::string>()] = e["size"].get<uint64_t>();
  std::map<std::string, uint64_t> want;
  for (const auto& [rel, data] : files)
    if (rel.find('/') == std::string::npos) want[rel] = data.size();
  for (const auto& [name, size] : want) EXPECT_EQ(seen.count(name) ? seen[name] : ~0ull, size) << name;
  EXPECT_TRUE(seen.count("日本語の部屋"));
  EXPECT_EQ(seen.size(), want.size() + 1);

  // And comes back down the same.
  TempDir back;
  auto down = core.call("ftp_download", {{"remotePath", srv.root + "/shoot"}, {"localTargetDir", back.path()},
                                         {"isDir", true}, {"speedLimitMbps", 0}});
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of(back / ("shoot/" + rel)), sha256_of(srv.root + "/shoot/" + rel)) << rel;

  // The server dies in the middle of a file and comes back: the retry finishes that file.
  const std::string big = pattern(2'000'000, 9);
  write_file(local / "outage.raw", big);
  auto outage = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "outage.raw", srv.root, false, srv.port, 2.0));
  });
  const std::string remote_big = srv.root + "/outage.raw";
  ASSERT_TRUE(wait_until([&] { return fs::exists(remote_big) && fs::file_size(remote_big) > 0; }, 30s));
  srv.kill();
  EXPECT_TRUE(wait_until([&] { return !first_message_starting(core, "Attempt 1 failed: ").empty(); }, 30s));
  srv.start();
  auto resumed = outage.get();
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_TRUE(has_message(core, "Reconnected successfully."));
  EXPECT_FALSE(first_message_starting(core, "Retry #2: Resuming outage.raw from ").empty());
  EXPECT_EQ(sha256_of(remote_big), sha256_of(local / "outage.raw"));

  // A Stop removes the file this upload began, and the session goes on.
  write_file(local / "stopped.raw", pattern(4'000'000, 11));
  const size_t before = core.event_count("upload-progress");
  auto stopping = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "stopped.raw", srv.root, false, srv.port, 2.0));
  });
  EXPECT_TRUE(wait_until([&] { return core.event_count("upload-progress") > before; }, 10s));
  EXPECT_TRUE(core.call("cancel_upload").ok);
  EXPECT_EQ(stopping.get().error, "Upload cancelled by user");
  EXPECT_FALSE(fs::exists(srv.root + "/stopped.raw"));
  EXPECT_TRUE(has_message(core, "Removed the incomplete " + srv.root + "/stopped.raw from the server"));
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv.root}}).ok);
}

namespace {

// A command run on its own thread, for tests that bound how long it may take.
std::future<Answer> start_call(InProcessCore& core, const std::string& name, const Json& args) {
  return std::async(std::launch::async, [&core, name, args] { return core.call(name, args); });
}

// The answer of a command that must end within `bound` (scaled); a failure names the command.
Answer call_within(InProcessCore& core, const std::string& name, const Json& args, std::chrono::milliseconds bound) {
  auto f = start_call(core, name, args);
  if (f.wait_for(scaled(bound)) != std::future_status::ready) {
    ADD_FAILURE() << name << " " << args.dump() << " did not end within " << scaled(bound).count() << " ms";
    return f.get();  // still waited for: the core outlives it
  }
  return f.get();
}

Json download_args(const std::string& remote, const std::string& local_dir, bool dir, double mbps = 0) {
  return Json{{"remotePath", remote}, {"localTargetDir", local_dir}, {"isDir", dir}, {"speedLimitMbps", mbps}};
}

// Sizes about the edges a write meets: dropbear's receive window (24,576 bytes), libssh2's
// write of 30,000 bytes, a 32 KiB packet; then 1 MB and a few MB.
std::vector<size_t> sizes_about_the_window() {
  std::vector<size_t> out = {0, 1, 24'000, 30'000, 1'000'000, 3'500'000};
  for (size_t edge : {size_t{24'576}, size_t{30'000}, size_t{32'768}})
    for (size_t n : {edge - 30, edge - 1, edge, edge + 1, 2 * edge + 7}) out.push_back(n);
  return out;
}

// The text each server logs when the client says goodbye (SSH disconnect).
std::string goodbye_in_log(Software software) {
  switch (software) {
    case Software::openssh: return "Received disconnect from 127.0.0.1";
    case Software::dropbear: return "Disconnect received";
    case Software::proftpd: return "sent SSH_DISCONNECT message";
  }
  return {};
}

}  // namespace

// Files of every size about the channel window go up and come down whole, on a server with a
// small window too; then a folder is renamed and deleted over and over without a stall, and
// the session ends with a goodbye.
TEST_P(SftpServerRow, EverySizeAboutTheWindowAndRepeatedFolderOpsWithoutAStall) {
  const Row row = GetParam();
  sftp::Server srv(row.software, row.auth);
  servers::ProcessHome home(srv.known_hosts());
  TempDir local;
  const auto sizes = sizes_about_the_window();
  fs::create_directories(local / "sizes");
  for (size_t i = 0; i < sizes.size(); ++i)
    write_file(local / ("sizes/f" + std::to_string(sizes[i]) + "_" + std::to_string(i)), pattern(sizes[i], int(i)));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");

  // Each size alone, then all of them in one folder.
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "f" + std::to_string(sizes[i]) + "_" + std::to_string(i);
    auto up = call_within(core, "upload_file_ftp", upload_args(local / ("sizes/" + name), srv.root, false, srv.port),
                          20s);
    ASSERT_TRUE(up.ok) << name << ": " << up.error;
    EXPECT_EQ(sha256_of(srv.root + "/" + name), sha256_of(local / ("sizes/" + name))) << name;
  }
  auto up = call_within(core, "upload_file_ftp", upload_args(local / "sizes", srv.root, true, srv.port), 60s);
  ASSERT_TRUE(up.ok) << up.error;
  TempDir back;
  auto down = call_within(core, "ftp_download", download_args(srv.root + "/sizes", back.path(), true), 60s);
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string rel = "sizes/f" + std::to_string(sizes[i]) + "_" + std::to_string(i);
    EXPECT_EQ(sha256_of(srv.root + "/" + rel), sha256_of(local / rel)) << rel;
    EXPECT_EQ(sha256_of(back / rel), sha256_of(local / rel)) << rel;
  }

  // A folder with a folder inside, renamed and deleted ten times in a row.
  fs::create_directories(local / "tree/inner/deeper");
  write_file(local / "tree/a.jpg", pattern(40'000, 1));
  write_file(local / "tree/inner/b.jpg", pattern(70'000, 2));
  write_file(local / "tree/inner/deeper/c.jpg", "c");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(call_within(core, "upload_file_ftp", upload_args(local / "tree", srv.root, true, srv.port), 20s).ok);
    auto renamed = call_within(core, "ftp_rename", {{"oldPath", srv.root + "/tree"}, {"newPath", srv.root + "/moved"}},
                               20s);
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_EQ(sha256_of(srv.root + "/moved/inner/b.jpg"), sha256_of(local / "tree/inner/b.jpg"));
    auto deleted = call_within(core, "ftp_delete", {{"path", srv.root + "/moved"}, {"isDir", true}}, 20s);
    ASSERT_EQ(deleted.value, "Item deleted") << deleted.error;
    EXPECT_FALSE(fs::exists(srv.root + "/moved"));
    EXPECT_FALSE(fs::exists(srv.root + "/tree"));
  }
  // One SSH connection did all of it, and it ends with a goodbye.
  EXPECT_TRUE(call_within(core, "disconnect_ftp", Json::object(), 10s).ok);
  EXPECT_TRUE(wait_until([&] { return read_file(srv.log()).find(goodbye_in_log(row.software)) != std::string::npos; },
                         10s))
      << read_file(srv.log());
}

// A server whose SFTP process stopped answering (SIGSTOP; its listener and the TCP connection
// stay up): a Stop ends the upload or the download within seconds, the upload's partial file
// is removed over a new log-in (or, with the listener stopped as well, the log says it stays),
// and the next command works.
TEST_P(SftpServerRow, StopActsWithinSecondsWhenTheServerStallsMidTransfer) {
  const Row row = GetParam();
  sftp::Server srv(row.software, row.auth);
  servers::ProcessHome home(srv.known_hosts());
  TempDir local;
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");
  const auto stop_bound = 5s;

  // Upload.
  write_file(local / "stalled.raw", pattern(16'000'000, 5));
  const std::string remote = srv.root + "/stalled.raw";
  auto uploading = start_call(core, "upload_file_ftp", upload_args(local / "stalled.raw", srv.root, false, srv.port, 16));
  ASSERT_TRUE(wait_until([&] { return fs::exists(remote) && fs::file_size(remote) > 100'000; }, 30s));
  ASSERT_GT(srv.stall_sessions(), 0u);
  EXPECT_TRUE(core.call("cancel_upload").ok);
  ASSERT_EQ(uploading.wait_for(scaled(stop_bound)), std::future_status::ready) << "the Stop did not act";
  EXPECT_EQ(uploading.get().error, "Upload cancelled by user");
  EXPECT_TRUE(has_message(core, "Removed the incomplete " + remote + " from the server"));
  EXPECT_FALSE(fs::exists(remote));
  EXPECT_TRUE(call_within(core, "list_ftp_files", {{"path", srv.root}}, 20s).ok);

  // The same with the listener stopped too: nothing can remove the partial file, and the log
  // says where it stays; the Stop still acts within the bound.
  auto again = start_call(core, "upload_file_ftp", upload_args(local / "stalled.raw", srv.root, false, srv.port, 16));
  ASSERT_TRUE(wait_until([&] { return fs::exists(remote) && fs::file_size(remote) > 100'000; }, 30s));
  ASSERT_GT(srv.stall_sessions(), 0u);
  ASSERT_EQ(::kill(srv.process.pid(), SIGSTOP), 0);
  EXPECT_TRUE(core.call("cancel_upload").ok);
  const bool acted = again.wait_for(scaled(stop_bound)) == std::future_status::ready;
  ::kill(srv.process.pid(), SIGCONT);
  ASSERT_TRUE(acted) << "the Stop did not act";
  EXPECT_EQ(again.get().error, "Upload cancelled by user");
  EXPECT_TRUE(fs::exists(remote));
  EXPECT_TRUE(has_message(core, remote + " on the server is incomplete: it could not be removed (the server did not "
                                         "answer within 2.5 s)"))
      << testing::PrintToString(log_messages(core));

  // Download: a file the test put on the server's disk.
  write_file(srv.root + "/big.raw", pattern(16'000'000, 6));
  TempDir back;
  const size_t before = core.event_count("upload-progress");
  auto downloading = start_call(core, "ftp_download", download_args(srv.root + "/big.raw", back.path(), false, 16));
  ASSERT_TRUE(wait_until([&] { return core.event_count("upload-progress") > before + 2; }, 30s));
  ASSERT_GT(srv.stall_sessions(), 0u);
  EXPECT_TRUE(core.call("cancel_upload").ok);
  ASSERT_EQ(downloading.wait_for(scaled(stop_bound)), std::future_status::ready) << "the Stop did not act";
  auto stopped = downloading.get();
  EXPECT_FALSE(stopped.ok);
  EXPECT_NE(stopped.error.find("Transfer cancelled by user"), std::string::npos) << stopped.error;
  // Nothing half-made is left in the folder, hidden or not.
  EXPECT_TRUE(fs::is_empty(back.path()));
  EXPECT_TRUE(call_within(core, "list_ftp_files", {{"path", srv.root}}, 20s).ok);
}

namespace {

// Names that are not UTF-8, of the kinds file systems hold: Latin-1, a lone continuation
// byte, overlong forms, an encoded surrogate, a cut sequence, bytes never used, and a name
// already holding one of the characters that stand for raw bytes.
std::vector<std::string> names_not_utf8() {
  std::vector<std::string> out = {"caf\xe9 cr\xe8me.jpg", "\x80start.jpg",     "mid\xbf.jpg",     "over\xc0\xaf.jpg",
                                  "over\xe0\x80\xaf.jpg", "sur\xed\xa0\x80.jpg", "cut\xe2\x82.jpg", "\xff\xfe.jpg",
                                  "priv\xee\xbe\x80.jpg"};
  // And a generated run of Latin-1 letters, one per name.
  for (int c = 0xc0; c < 0x100; c += 7) out.push_back("latin1 " + std::string(1, static_cast<char>(c)) + ".jpg");
  return out;
}

}  // namespace

// A folder of names that are not UTF-8 lists as FTP lists it: each name in its reversible
// shown form, which downloads, renames and deletes that very file; an upload keeps the
// local names' own bytes.
TEST_P(SftpServerRow, NamesThatAreNotUtf8AreListedAndActedOnByTheirOwnBytes) {
  const Row row = GetParam();
  sftp::Server srv(row.software, row.auth);
  servers::ProcessHome home(srv.known_hosts());
  const auto names = names_not_utf8();
  const std::string dir = servers::make_user_folder(srv.root + "/odd");
  std::map<std::string, std::string> data;  // raw name -> bytes
  for (size_t i = 0; i < names.size(); ++i) {
    data[names[i]] = pattern(1'000 + i * 37, int(i));
    write_file(dir + "/" + names[i], data[names[i]]);
    servers::must_run({"chown", servers::kUser, dir + "/" + names[i]});
  }
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");

  auto listed = call_within(core, "list_ftp_files", {{"path", dir}}, 20s);
  ASSERT_TRUE(listed.ok) << listed.error;
  std::set<std::string> seen;
  const Json entries = listed.value_text.empty() ? listed.value : Json::parse(listed.value_text);
  for (const auto& e : entries) seen.insert(e["name"].get<std::string>());
  std::set<std::string> want;
  for (const auto& n : names) want.insert(escape_name_bytes(n));
  EXPECT_EQ(seen, want);

  TempDir back;
  auto down = call_within(core, "ftp_download", download_args(dir, back.path(), true), 30s);
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (const auto& [raw, bytes] : data) EXPECT_EQ(read_file(back / ("odd/" + raw)), bytes) << escape_name_bytes(raw);

  // One file by its shown name alone, and the renames and deletes of each.
  TempDir one;
  auto single = call_within(core, "ftp_download", download_args(dir + "/" + escape_name_bytes(names[0]), one.path(), false),
                            20s);
  ASSERT_EQ(single.value, "Download successful") << single.error;
  EXPECT_EQ(read_file(one / names[0]), data[names[0]]);
  for (const auto& raw : names) {
    const std::string shown = dir + "/" + escape_name_bytes(raw);
    auto r = call_within(core, "ftp_rename", {{"oldPath", shown}, {"newPath", shown + ".r"}}, 20s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(read_file(dir + "/" + raw + ".r"), data[raw]) << shown;
    auto d = call_within(core, "ftp_delete", {{"path", shown + ".r"}, {"isDir", false}}, 20s);
    ASSERT_EQ(d.value, "Item deleted") << d.error;
    EXPECT_FALSE(fs::exists(dir + "/" + raw + ".r"));
  }

  // Up again from the local folder: the server gets the same bytes under the same names.
  servers::make_user_folder(srv.root + "/again");
  auto up = call_within(core, "upload_file_ftp", upload_args(back / "odd", srv.root + "/again", true, srv.port), 30s);
  ASSERT_TRUE(up.ok) << up.error;
  for (const auto& [raw, bytes] : data) EXPECT_EQ(read_file(srv.root + "/again/odd/" + raw), bytes) << escape_name_bytes(raw);
  // And the whole folder goes by its name.
  auto gone = call_within(core, "ftp_delete", {{"path", srv.root + "/again/odd"}, {"isDir", true}}, 20s);
  ASSERT_EQ(gone.value, "Item deleted") << gone.error;
  EXPECT_FALSE(fs::exists(srv.root + "/again/odd"));
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpServerRow, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (char c : std::string(sftp::name_of(info.param.software, info.param.auth))) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  return name;
});

// A server that opens one channel per connection (OpenSSH's MaxSessions 1, as some appliances
// run): stores go through the session's own channel, and every size about the window still
// goes up and comes down whole.
TEST_F(SftpServerMatrix, OneChannelPerConnectionStillMovesEverySize) {
  sftp::Server srv(Software::openssh, Auth::password, sftp::kAllKeyTypes, "MaxSessions 1\n");
  servers::ProcessHome home(srv.known_hosts());
  TempDir local;
  const auto sizes = sizes_about_the_window();
  fs::create_directories(local / "sizes");
  for (size_t i = 0; i < sizes.size(); ++i)
    write_file(local / ("sizes/f" + std::to_string(i)), pattern(sizes[i], int(i) + 40));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");
  auto up = call_within(core, "upload_file_ftp", upload_args(local / "sizes", srv.root, true, srv.port), 60s);
  ASSERT_TRUE(up.ok) << up.error;
  TempDir back;
  auto down = call_within(core, "ftp_download", download_args(srv.root + "/sizes", back.path(), true), 60s);
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string rel = "sizes/f" + std::to_string(i);
    EXPECT_EQ(sha256_of(srv.root + "/" + rel), sha256_of(local / rel)) << sizes[i];
    EXPECT_EQ(sha256_of(back / rel), sha256_of(local / rel)) << sizes[i];
  }
  // The second channel was asked for and refused.
  EXPECT_NE(read_file(srv.log()).find("no more sessions"), std::string::npos) << read_file(srv.log());
}

// Whatever receive window a server offers (from under one write's size to many of them, at
// odd sizes too), a folder of files about the window, its half and a packet's size goes up
// whole: the writes wait for the window without a stall and never split into pieces the
// server cannot put together.
TEST_F(SftpServerMatrix, EveryReceiveWindowTakesEverySizeWhole) {
  if (!sftp::dropbear_present()) GTEST_SKIP() << "dropbear is not installed (scripts/setup --test)";
  std::vector<size_t> windows = {1'000, 8'191, 12'288, 24'577, 65'539};
  std::mt19937 rng(20221);
  for (int i = 0; i < 3; ++i) windows.push_back(std::uniform_int_distribution<size_t>(1'500, 200'000)(rng));
  for (size_t window : windows) {
    SCOPED_TRACE("receive window " + std::to_string(window));
    sftp::Server srv(Software::dropbear, Auth::password, {"ed25519"}, "-W " + std::to_string(window));
    servers::ProcessHome home(srv.known_hosts());
    TempDir local;
    std::vector<size_t> sizes = {0, 1, 1'000'000};
    for (size_t edge : {window / 2, window, size_t{32'700}})
      for (size_t n : {edge - 1, edge, edge + 1, 3 * edge + 7}) sizes.push_back(n);
    fs::create_directories(local / "sizes");
    for (size_t i = 0; i < sizes.size(); ++i)
      write_file(local / ("sizes/f" + std::to_string(i)), pattern(sizes[i], int(i + window)));
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");
    auto up = call_within(core, "upload_file_ftp", upload_args(local / "sizes", srv.root, true, srv.port), 60s);
    ASSERT_TRUE(up.ok) << up.error;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string rel = "sizes/f" + std::to_string(i);
      EXPECT_EQ(sha256_of(srv.root + "/" + rel), sha256_of(local / rel)) << sizes[i];
    }
  }
}

namespace {

// What OpenSSH's own client makes of a known_hosts: "accepted" when it got past the host key
// (and then could not log in without a password), "refused" when the key stopped it.
std::string openssh_client_view(uint16_t port, const std::string& known_hosts_file) {
  auto r = run_program({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
                        "UserKnownHostsFile=" + known_hosts_file, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                        "ConnectTimeout=20", "-p", std::to_string(port), std::string(servers::kUser) + "@127.0.0.1",
                        "true"});
  if (r.err.find("Permission denied") != std::string::npos) return "accepted";
  if (r.err.find("Host key verification failed") != std::string::npos) return "refused";
  return "unexpected: " + r.err;
}

}  // namespace

// A server with ed25519, ecdsa and rsa host keys: whichever one known_hosts records is the one
// checked. libssh2 1.10 checks an RSA host key only by an SHA-1 "ssh-rsa" signature, which
// OpenSSH 9.2 no longer makes (proftpd still does): there the refusal says so and names the
// key to add.
TEST_F(SftpServerMatrix, TheRecordedHostKeyTypeIsTheOneChecked) {
  TempDir other;
  servers::must_run({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-f", other / "k"});
  const std::string impostor = read_file(other / "k.pub");
  for (Software software : {Software::openssh, Software::proftpd}) {
    sftp::Server srv(software, Auth::password);
    SCOPED_TRACE(srv.name());
    const std::string who = "[127.0.0.1]:" + std::to_string(srv.port);
    const std::string wrong = who + " " + impostor.substr(0, impostor.find(' ', impostor.find(' ') + 1)) + "\n";
    struct Case {
      std::string label, known_hosts;
      std::string answer;  // the whole answer, or which refusal: "not in" or "does not match"
      bool openssh_agrees = true;
    };
    const bool rsa_checked = software == Software::proftpd;
    const std::vector<Case> cases = {
        {"only rsa", srv.known_hosts_line("rsa"), rsa_checked ? "\"Connected successfully\"" : "not in", rsa_checked},
        {"only ecdsa", srv.known_hosts_line("ecdsa"), "\"Connected successfully\""},
        {"only ed25519", srv.known_hosts_line("ed25519"), "\"Connected successfully\""},
        {"nothing", "", "not in"},
        {"a wrong ecdsa key", wrong, "does not match"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      servers::TestHome home(c.known_hosts);
      const std::string file = home.dir / ".ssh/known_hosts";
      auto r = invoke({"connect_ftp", connect_args(srv.port, "sftp").dump()}, {{"HOME", home.dir.path()}});
      auto a = answers(r);
      ASSERT_EQ(a.size(), 1u) << r.out << r.err;
      const std::string not_in = "ERR SSH Handshake failed: the host key of " + who + " is not in " + file +
                                 "; add it before connecting";
      if (c.answer == "not in" && c.known_hosts.empty()) {
        EXPECT_EQ(a[0], not_in);  // as before for a host with nothing recorded
      } else if (c.answer == "not in") {
        // The file does hold the server's key: the answer says first that it cannot be checked,
        // and which key to add.
        EXPECT_EQ(a[0], "ERR SSH Handshake failed: the ssh-rsa host key that " + file + " records for " + who +
                            " cannot be checked by this program: it checks an RSA host key only by an SHA-1 "
                            "\"ssh-rsa\" signature, which the server no longer makes; add the server's ssh-ed25519 "
                            "key for " + who + " to " + file + " before connecting");
      } else if (c.answer == "does not match") {
        EXPECT_EQ(a[0], "ERR SSH Handshake failed: the host key of " + who + " does not match the key recorded in " +
                            file + " (the server may be an impostor)");
      } else {
        EXPECT_EQ(a[0], c.answer);
      }
      const bool we_accept = a[0] == "\"Connected successfully\"";
      if (c.openssh_agrees) EXPECT_EQ(openssh_client_view(srv.port, file), we_accept ? "accepted" : "refused");
      else EXPECT_EQ(openssh_client_view(srv.port, file), "accepted") << "OpenSSH verifies rsa-sha2 signatures";
    }
  }
  // A server whose one host key is RSA, recorded: proftpd signs it as libssh2 can check, OpenSSH
  // does not, and the handshake failure says why it is likely.
  for (Software software : {Software::openssh, Software::proftpd}) {
    sftp::Server srv(software, Auth::password, {"rsa"});
    SCOPED_TRACE(srv.name() + ", rsa host key only");
    servers::TestHome home(srv.known_hosts_line("rsa"));
    const std::string file = home.dir / ".ssh/known_hosts";
    auto a = answers(invoke({"connect_ftp", connect_args(srv.port, "sftp").dump()}, {{"HOME", home.dir.path()}}));
    ASSERT_EQ(a.size(), 1u);
    if (software == Software::proftpd)
      EXPECT_EQ(a[0], "\"Connected successfully\"");
    else
      EXPECT_EQ(a[0], "ERR SSH Handshake failed: Unable to exchange encryption keys (" + file +
                          " records an ssh-rsa key for [127.0.0.1]:" + std::to_string(srv.port) +
                          "; this program can check an RSA host key only by an SHA-1 \"ssh-rsa\" signature, which "
                          "the server may no longer make)");
  }
}

// A password server that asks only through keyboard-interactive refuses a wrong password as a
// log-in refusal; a server that takes only keys says so, with no password sent.
TEST_F(SftpServerMatrix, LogInRefusalsSayWhatTheServerWants) {
  struct Case {
    Software software;
    Auth auth;
    std::string password, answer;
  };
  const Case cases[] = {
      {Software::openssh, Auth::password, "wrong", "ERR SSH Auth failed: Authentication failed (username/password)"},
      {Software::openssh, Auth::keyboard_interactive, "wrong",
       "ERR SSH Auth failed: Authentication failed (keyboard-interactive)"},
      {Software::proftpd, Auth::keyboard_interactive, "wrong",
       "ERR SSH Auth failed: Authentication failed (keyboard-interactive)"},
      {Software::openssh, Auth::keys_only, servers::kPassword,
       "ERR SSH Auth failed: the server accepts only key authentication"},
  };
  for (const auto& c : cases) {
    sftp::Server srv(c.software, c.auth);
    SCOPED_TRACE(srv.name() + " with password " + c.password);
    servers::TestHome home(srv.known_hosts());
    auto r = invoke({"connect_ftp", connect_args(srv.port, "sftp", c.password).dump()}, {{"HOME", home.dir.path()}});
    auto a = answers(r);
    ASSERT_EQ(a.size(), 1u) << r.out << r.err;
    EXPECT_EQ(a[0], c.answer);
    if (c.auth == Auth::keys_only) {
      const std::string log = read_file(srv.log());
      EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
      EXPECT_EQ(log.find("keyboard-interactive"), std::string::npos) << log;
    }
  }
}
