/*
 * Runs the file-system and dialog commands through HostFixture::call and checks the answer text as
 * well as what is left on disk. Each test builds its own HostFixture, so files, open handles and
 * paths granted by a dialog do not carry over to the next test. Refusals are compared as text
 * behind the "ERR " that answer_text puts in front of an error. Dialog answers are queued on
 * f.shell before the call that uses them up, and watch events are read back from f.sink.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host_support.hpp"

using namespace lf;
using namespace lf::test;

TEST(FsCommands, ConsoleHistoryAppendsInTheApplicationFolder) {
  HostFixture f;
  // An empty path with a base folder names the base folder itself. It has to exist first, because
  // write_file makes a file but not the folder around it.
  ASSERT_TRUE(f.call("plugin:fs|mkdir", {{"path", ""}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}).ok);
  // The file does not exist before the first round, so append has to create it as well as extend
  // it.
  for (const char* line : {"{\"n\":1}\n", "{\"n\":2}\n"}) {
    auto a = f.call("plugin:fs|write_file", {{"path", "console-history.jsonl"},
                                             {"data", line},
                                             {"options", {{"baseDir", "AppData"}, {"append", true}}}});
    ASSERT_TRUE(a.ok) << a.error;
  }
  const std::string file = f.home / ".config/com.lumen.fold/console-history.jsonl";
  EXPECT_EQ(read_file(file), "{\"n\":1}\n{\"n\":2}\n");
  // The absolute path reaches the same file as the name relative to AppData. The answer is JSON,
  // so the expected text is dumped too and gets the same quotes and escapes.
  EXPECT_EQ(answer_text(f.call("plugin:fs|read_text_file", {{"path", file}})), Json("{\"n\":1}\n{\"n\":2}\n").dump());
  // Without append the file is replaced; bytes may come as numbers.
  ASSERT_TRUE(f.call("plugin:fs|write_file", {{"path", file}, {"data", {104, 105}}}).ok);
  // The two lines before were 16 bytes long; exactly two numbers coming back shows that nothing of
  // them survived the replacement.
  EXPECT_EQ(answer_text(f.call("plugin:fs|read_file", {{"path", file}})), "[104,105]");
  // A byte ends at 255, so 300 is refused instead of being cut down to 44.
  EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", {{"path", file}, {"data", {300}}})),
            "ERR invalid args `data` for command `write_file`: invalid value: integer `300`, expected u8");
}

TEST(FsCommands, BytesComeAsBase64Pieces) {
  HostFixture f;
  const std::string file = f.home / "Downloads/all-bytes.bin";
  std::string all;
  // All byte values are used, zero and those from 128 up included, so handling the data as a C
  // string or as UTF-8 text would show.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The 256 bytes 0-255 in standard Base64, cut after byte 100 into a created piece and an appended one.
  auto b64 = [](std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      // The last group may hold one or two bytes. 100 bytes are 33 full groups and one byte over,
      // so the first piece ends in padding; the other 156 bytes are 52 full groups.
      const size_t n = std::min<size_t>(3, bytes.size() - i);
      uint32_t v = 0;
      // Missing bytes count as zero so that v is 24 bits wide in every group. The cast keeps bytes
      // from 128 up from being sign-extended over the bits already gathered.
      for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
      // A group of n bytes gives n + 1 characters and is filled up with '='. The lone byte 99
      // makes v 0x630000, whose top sextets are 24 and 48, hence "Yw==".
      for (size_t k = 0; k < 4; ++k) out += k <= n ? abc[v >> (18 - 6 * k) & 63] : '=';
    }
    return out;
  };
  ASSERT_EQ(::mkdir((f.home / "Downloads").c_str(), 0700), 0);
  // This piece carries its own padding, so each call's Base64 has to be decoded as a complete
  // text, not as a slice of one long stream.
  ASSERT_TRUE(f.call("plugin:fs|write_file", {{"path", file}, {"data", {{"base64", b64(all.substr(0, 100))}}}, {"options", {{"create", true}}}}).ok);
  ASSERT_TRUE(f.call("plugin:fs|write_file", {{"path", file}, {"data", {{"base64", b64(all.substr(100))}}}, {"options", {{"append", true}}}}).ok);
  EXPECT_EQ(read_file(file), all);
  // Empty Base64 is valid data of no bytes, and without append it empties the file.
  ASSERT_TRUE(f.call("plugin:fs|write_file", {{"path", file}, {"data", {{"base64", ""}}}}).ok);
  EXPECT_EQ(read_file(file), "");

  // In turn: a character outside the alphabet, a length that is no multiple of four, and a value
  // that is not a string. rfind with position 0 tests only the start of the answer, leaving the
  // detail after it open.
  for (const Json& bad : {Json{{"base64", "YWJj!"}}, Json{{"base64", "YWJ"}}, Json{{"base64", 7}}})
    EXPECT_EQ(answer_text(f.call("plugin:fs|write_file", {{"path", file}, {"data", bad}})).rfind("ERR invalid args `data` for command `write_file`: ", 0), 0u) << bad.dump();
  // "YWJj" alone decodes to "abc", so writing the good part before noticing the bad character
  // would show here.
  EXPECT_EQ(read_file(file), "");
}

TEST(FsCommands, PathsOutsideTheScopeAreForbidden) {
  HostFixture f;
  // The files exist, so a forbidden answer comes from the scope and not from a failed lookup;
  // without the check these calls would succeed.
  write_file(f.home / ".ssh/id_ed25519", "secret");
  write_file(f.home / ".config/com.lumen.fold/.settings.dat", "{}");
  write_file(f.home / ".cache/thing", "x");
  write_file(f.home / "Shoots/a.jpg", "x");
  // One command without its "plugin:fs|" prefix, and its whole answer. In the expected texts `/`
  // binds tighter than `+`, so the path is joined before it is appended. A ".." is refused as an
  // invalid argument even where the result would be the home folder itself, and rename is refused
  // for its new path although the old one is allowed.
  struct Case {
    std::string name;
    Json args;
    std::string answer;
  } cases[] = {
      {"read_text_file", {{"path", f.home / ".ssh/id_ed25519"}}, "ERR forbidden path: " + f.home / ".ssh/id_ed25519"},
      {"read_dir", {{"path", f.home / ".ssh"}}, "ERR forbidden path: " + f.home / ".ssh"},
      {"exists", {{"path", f.home / ".cache/thing"}}, "ERR forbidden path: " + f.home / ".cache/thing"},
      {"read_text_file", {{"path", ".settings.dat"}, {"options", {{"baseDir", "AppData"}}}},
       "ERR forbidden path: " + f.home / ".config/com.lumen.fold/.settings.dat"},
      {"write_file", {{"path", f.home / ".bashrc"}, {"data", "x"}}, "ERR forbidden path: " + f.home / ".bashrc"},
      {"read_text_file", {{"path", f.home / "Shoots/../.ssh/id_ed25519"}},
       "ERR invalid args `path` for command `read_text_file`: paths with a parent-directory component are not allowed"},
      {"exists", {{"path", f.home / "Shoots/.."}},
       "ERR invalid args `path` for command `exists`: paths with a parent-directory component are not allowed"},
      {"rename", {{"oldPath", f.home / "Shoots/a.jpg"}, {"newPath", f.home / ".hidden.jpg"}},
       "ERR forbidden path: " + f.home / ".hidden.jpg"},
      {"exists", {{"path", f.home / "Shoots/a.jpg"}}, "true"},
      {"exists", {{"path", f.home / "SHOOTS/a.jpg"}}, "false"},  // allowed (letters ignore case), absent
      {"exists", {{"path", "relative/a.jpg"}}, "ERR forbidden path: relative/a.jpg"},
      {"read_dir", {{"path", f.home / "Shoots"}}, "[{\"name\":\"a.jpg\",\"isDirectory\":false,\"isFile\":true,\"isSymlink\":false}]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_text(f.call("plugin:fs|" + c.name, c.args)), c.answer) << c.name << " " << c.args;
  EXPECT_EQ(read_file(f.home / ".ssh/id_ed25519"), "secret");
}

TEST(FsCommands, DialogPicksJoinTheScopeForThisRun) {
  // `rel` is asked for after `.card` was picked. A plain pick covers the folder and its direct
  // entries, a recursive one the levels below too, but a dot folder inside the picked tree stays
  // closed.
  struct Case {
    bool recursive;
    std::string rel;
    bool allowed;
  } cases[] = {
      {false, ".card", true},
      {false, ".card/IMG_1.CR3", true},
      {false, ".card/DCIM/IMG_2.CR3", false},
      {true, ".card/DCIM/IMG_2.CR3", true},
      {true, ".card/.trash/x", false},
  };
  for (const auto& c : cases) {
    // A pick widens the scope for as long as the host lives, so each case needs a new host;
    // otherwise an earlier pick could decide a later case.
    HostFixture f;
    write_file(f.home / ".card/IMG_1.CR3", "1");
    write_file(f.home / ".card/DCIM/IMG_2.CR3", "2");
    write_file(f.home / ".card/.trash/x", "3");
    const std::string target = f.home / c.rel;
    // The same path is refused before the pick, which ties the later success to the dialog.
    EXPECT_EQ(answer_text(f.call("plugin:fs|exists", {{"path", target}})), "ERR forbidden path: " + target);
    // The choice has to be queued before the dialog call, since no user is there to make it.
    f.shell.script_pick({f.home / ".card"});
    auto pick = f.call("plugin:dialog|open", {{"options", {{"directory", true}, {"recursive", c.recursive}}}});
    EXPECT_EQ(answer_text(pick), Json(f.home / ".card").dump());
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", target}}).ok, c.allowed) << c.rel << " recursive=" << c.recursive;
  }
  // A picked file alone; a saved path; a cancelled dialog adds nothing.
  HostFixture f;
  write_file(f.home / ".keys/a.txt", "a");
  write_file(f.home / ".keys/b.txt", "b");
  f.shell.script_pick({f.home / ".keys/a.txt", f.home / ".keys/b.txt"});
  EXPECT_EQ(answer_text(f.call("plugin:dialog|open", {{"options", {{"multiple", true}}}})),
            Json::array({f.home / ".keys/a.txt", f.home / ".keys/b.txt"}).dump());
  EXPECT_TRUE(f.call("plugin:fs|read_text_file", {{"path", f.home / ".keys/a.txt"}}).ok);
  // Picking two files grants those files, not the folder they lie in.
  EXPECT_FALSE(f.call("plugin:fs|read_dir", {{"path", f.home / ".keys"}}).ok);
  // A save dialog may name a file that does not exist yet, here even in a missing folder. The
  // grant outlives the failed write: the same call succeeds once the folder is there.
  f.shell.script_pick({f.home / ".out/report.txt"});
  EXPECT_TRUE(f.call("plugin:dialog|save", {{"options", {{"defaultPath", "report.txt"}}}}).ok);
  EXPECT_FALSE(f.call("plugin:fs|write_file", {{"path", f.home / ".out/report.txt"}, {"data", "r"}}).ok);  // no folder
  ASSERT_EQ(::mkdir((f.home / ".out").c_str(), 0700), 0);
  EXPECT_TRUE(f.call("plugin:fs|write_file", {{"path", f.home / ".out/report.txt"}, {"data", "r"}}).ok);
  // Both queued picks are used up, so this dialog counts as cancelled and answers null.
  EXPECT_EQ(answer_text(f.call("plugin:dialog|open", {{"options", Json::object()}})), "null");
  // The requests are the first open, the save and the cancelled open. Those from the loop went to
  // other fixtures.
  ASSERT_EQ(f.shell.file_requests().size(), 3u);
  EXPECT_TRUE(f.shell.file_requests()[2].default_path.empty());
}

TEST(FsCommands, MessageDialogsAnswerTheButton) {
  HostFixture f;
  // Queued answers are used in order: true goes to ask, false to confirm. The message dialog needs
  // none, as it has a single button and answers null.
  f.shell.script_answer(true);
  f.shell.script_answer(false);
  EXPECT_EQ(answer_text(f.call("plugin:dialog|ask", {{"message", "Delete?"}, {"title", "Trash"}, {"kind", "warning"}})), "true");
  EXPECT_EQ(answer_text(f.call("plugin:dialog|confirm", {{"message", "Sure?"}})), "false");
  EXPECT_EQ(answer_text(f.call("plugin:dialog|message", {{"message", "Done"}})), "null");
  auto reqs = f.shell.message_requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(reqs[0].ok_label, "Yes");
  EXPECT_EQ(reqs[0].kind, "warning");
  EXPECT_EQ(reqs[1].cancel_label, "Cancel");
  EXPECT_EQ(reqs[2].buttons, platform::MessageButtons::Ok);
}

TEST(FsCommands, HandlesFilesAndFolders) {
  HostFixture f;
  const std::string d = f.home / "Shoots";
  ASSERT_TRUE(f.call("plugin:fs|mkdir", {{"path", d + "/2026/Room"}, {"options", {{"recursive", true}}}}).ok);
  // The answer is a resource id, which later writes and the final close have to pass back.
  auto rid = f.call("plugin:fs|create", {{"path", d + "/log.txt"}});
  ASSERT_TRUE(rid.ok) << rid.error;
  EXPECT_EQ(answer_text(f.call("plugin:fs|write", {{"rid", rid.value}, {"data", "abc"}})), "3");
  // The braces make a JSON array of one number, so this writes a single newline byte. The answer
  // is the count of bytes written.
  EXPECT_EQ(answer_text(f.call("plugin:fs|write", {{"rid", rid.value}, {"data", {10}}})), "1");
  ASSERT_TRUE(f.call("plugin:resources|close", {{"rid", rid.value}}).ok);
  EXPECT_EQ(read_file(d + "/log.txt"), "abc\n");
  auto app = f.call("plugin:fs|open", {{"path", d + "/log.txt"}, {"options", {{"append", true}}}});
  ASSERT_TRUE(app.ok);
  ASSERT_TRUE(f.call("plugin:fs|write", {{"rid", app.value}, {"data", "line2\r\nline3"}}).ok);
  ASSERT_TRUE(f.call("plugin:resources|close", {{"rid", app.value}}).ok);

  auto lines = f.call("plugin:fs|read_text_file_lines", {{"path", d + "/log.txt"}});
  ASSERT_TRUE(lines.ok);
  // Line ends are stripped whether "\n" or "\r\n", and the last line counts without one.
  // Everything fits in one batch, so `done` comes with it.
  EXPECT_EQ(answer_text(f.call("plugin:fs|read_text_file_lines_next", {{"rid", lines.value}})),
            "{\"lines\":[\"abc\",\"line2\",\"line3\"],\"done\":true}");

  auto st = f.call("plugin:fs|stat", {{"path", d + "/log.txt"}});
  ASSERT_TRUE(st.ok);
  // "abc\n" is 4 bytes and "line2\r\nline3" is 12.
  EXPECT_EQ(st.value["size"], 16);
  EXPECT_EQ(st.value["isFile"], true);
  EXPECT_TRUE(st.value["mtime"].is_number_integer());

  write_file(d + "/other.txt", "o");
  // POSIX rename would silently replace the target, so the command has to refuse a taken name
  // itself. The next check shows the target's content untouched.
  EXPECT_EQ(answer_text(f.call("plugin:fs|rename", {{"oldPath", d + "/other.txt"}, {"newPath", d + "/log.txt"}})),
            "ERR failed to rename " + d + "/other.txt to " + d + "/log.txt: File exists (os error 17)");
  EXPECT_EQ(read_file(d + "/log.txt"), "abc\nline2\r\nline3");
  EXPECT_TRUE(f.call("plugin:fs|rename", {{"oldPath", d + "/other.txt"}, {"newPath", d + "/2026/other.txt"}}).ok);
  EXPECT_FALSE(f.call("plugin:fs|remove", {{"path", d + "/2026"}}).ok);  // not empty
  // A link inside is removed, never followed.
  write_file(f.home / "keep/precious.txt", "p");
  // The link leads out of the folder about to be removed, so a recursive removal that followed it
  // would delete precious.txt.
  ASSERT_EQ(::symlink((f.home / "keep").c_str(), (d + "/2026/link").c_str()), 0);
  EXPECT_TRUE(f.call("plugin:fs|remove", {{"path", d + "/2026"}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_FALSE(exists(d + "/2026"));
  EXPECT_EQ(read_file(f.home / "keep/precious.txt"), "p");
  EXPECT_EQ(answer_text(f.call("plugin:fs|read_text_file", {{"path", d + "/missing"}})),
            "ERR failed to open file at path: " + d + "/missing with error: No such file or directory (os error 2)");
}

TEST(FsCommands, WatchReportsChangesUntilClosed) {
  HostFixture f;
  const std::string d = f.home / "Watched";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  auto rid = f.call("plugin:fs|watch", {{"paths", {d}}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(rid.ok) << rid.error;
  write_file(d + "/new.jpg", "x");
  write_file(d + "/.hidden", "x");
  // Matches on the rid too, so an event of another watch would not count. The loop runs over a
  // copy of the events, which leaves the sink free to record more meanwhile.
  auto seen = [&](const std::string& path) {
    for (const auto& [name, payload] : f.sink.events())
      if (name == "fs-watch" && payload["rid"] == rid.value && payload["paths"][0] == path) return true;
    return false;
  };
  // Events arrive some time after the write, so this polls for up to two seconds. Its result is
  // not used; the check after it decides.
  lf::test::wait_until([&] { return seen(d + "/new.jpg"); }, std::chrono::seconds(2), std::chrono::milliseconds(5));
  EXPECT_TRUE(seen(d + "/new.jpg"));
  EXPECT_FALSE(seen(d + "/.hidden"));
  EXPECT_EQ(answer_text(f.call("plugin:fs|watch", {{"paths", {f.home / ".ssh"}}})), "ERR forbidden path: " + f.home / ".ssh");
  ASSERT_TRUE(f.call("plugin:resources|close", {{"rid", rid.value}}).ok);
  const size_t n = f.sink.events().size();
  write_file(d + "/after.jpg", "x");
  // There is no condition to wait for when nothing should happen, so a fixed pause gives a stray
  // event time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(f.sink.events().size(), n);
}
