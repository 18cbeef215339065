// Files the program reads whole (the settings store, a Trash record, the SSH known-hosts
// list) replaced by a FIFO, a link to /dev/zero or a 1 GB file: each call answers a clear
// error, without blocking or reading the file, and changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_support.hpp"
#include "transfer/helpers.hpp"
#include "transfer/servers.hpp"

using namespace lf;
using namespace lf::test;
namespace fs = std::filesystem;

namespace {

enum class Special { Fifo, DevZero, Huge };

const char* name_of(Special s) {
  switch (s) {
    case Special::Fifo: return "FIFO";
    case Special::DevZero: return "link to /dev/zero";
    case Special::Huge: return "1 GB file";
  }
  return "";
}

// Puts the special file at `path`; a huge file is sparse, so it costs no disk.
void make_special(Special s, const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  switch (s) {
    case Special::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Special::DevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Special::Huge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
      ::close(fd);
      break;
    }
  }
}

// What a folder holds, with each entry's type and size, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto st = e.symlink_status();
    std::string what = std::to_string(static_cast<int>(st.type()));
    if (fs::is_symlink(st)) what += " -> " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) what += " " + std::to_string(fs::file_size(e.path()));
    out[fs::relative(e.path(), dir).string()] = what;
  }
  return out;
}

// The driver with a watchdog: a call that blocks fails the test instead of hanging it.
RunResult invoke_guarded(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{"timeout", "60", LF_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env);
}

}  // namespace

TEST(SpecialFiles, SettingsStoreFileAnswersAnErrorAndStaysAsItIs) {
  for (Special s : {Special::Fifo, Special::DevZero, Special::Huge}) {
    SCOPED_TRACE(name_of(s));
    HostFixture f;
    const std::string dir = f.home / ".config/com.lumen.fold";
    make_special(s, dir + "/.settings.dat");
    const auto before = snapshot(dir);
    auto a = f.call("plugin:store|load",
                    {{"path", ".settings.dat"}, {"options", {{"autoSave", true}, {"defaults", Json::object()}}}});
    const std::string reason = s == Special::Huge ? "it is larger than 16 MiB" : "it is not a regular file";
    EXPECT_EQ(answer_text(a), "ERR The store file " + dir + "/.settings.dat could not be read: " + reason);
    EXPECT_EQ(f.host->stores().find(".settings.dat"), nullptr);  // no store stands in for the file
    f.host->shutdown();                                           // nothing is saved over it
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(SpecialFiles, TrashRecordRefusesTheOperationBeforeAnythingMoves) {
  struct Case {
    Special special;
    const char* command;
  } cases[] = {
      {Special::Fifo, "empty_directory_to_trash"},
      {Special::Huge, "empty_directory_to_trash"},
      {Special::Fifo, "purge_trash_by_age"},
      {Special::Huge, "purge_trash_by_age"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.special)) + " " + c.command);
    TempDir root;
    const std::string home = root / "home", src = root / "Shoots", trash = root / "Trash";
    fs::create_directories(home);
    write_file(src + "/a.jpg", "photo");
    write_file(trash + "/dropped.jpg", "by hand");
    const std::string record = trash + "/.lumenfold-trash.json";
    make_special(c.special, record);
    const auto src_before = snapshot(src), trash_before = snapshot(trash);
    const Json args = std::string(c.command) == "purge_trash_by_age"
                          ? Json{{"trashPath", trash}, {"maxAgeSecs", 1}}
                          : Json{{"path", src}, {"trashPath", trash}};
    auto r = invoke_guarded({c.command, args.dump()}, {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
    const std::string reason = c.special == Special::Huge ? "it is larger than 8 MiB" : "it is not a regular file";
    EXPECT_EQ(r.out, "ERR The Trash record \"" + record + "\" could not be read: " + reason +
                         ". Nothing was changed; remove or replace that file.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(src), src_before);
    EXPECT_EQ(snapshot(trash), trash_before);
  }
}

TEST(SpecialFiles, KnownHostsFileAnswersAnErrorBeforeAnyPassword) {
  servers::SshServer ssh;
  for (Special s : {Special::Fifo, Special::DevZero, Special::Huge}) {
    SCOPED_TRACE(name_of(s));
    TempDir home;
    ::mkdir((home / ".ssh").c_str(), 0700);
    const std::string file = home / ".ssh/known_hosts";
    make_special(s, file);
    const auto before = snapshot(home.path());
    auto r = invoke_guarded({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, {{"HOME", home.path()}});
    const std::string reason = s == Special::Huge ? "it is larger than 8 MiB" : "it is not a regular file";
    EXPECT_EQ(answers(r), std::vector<std::string>{"ERR SSH Handshake failed: the known-hosts file " + file +
                                                   " could not be read: " + reason})
        << r.out << r.err;
    EXPECT_EQ(snapshot(home.path()), before);
  }
  EXPECT_EQ(read_file(ssh.log()).find("userauth-request"), std::string::npos);  // no password was sent
}
