/*
 * Exercises the settings store against real files in a temporary folder: delayed automatic saves,
 * the exact text on disk, damaged content, path checks and reload. Most tests build a Loop, a
 * temporary folder and a StoreRegistry in that order, load a store by relative path, and compare
 * what it reports with what the file holds. The registry is given the loop's io_context, so the
 * loop is declared before it and destroyed after it. The test of read_store_value works on a file
 * path alone and needs neither loop nor registry.
 */
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "platform/store.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::platform;
using namespace std::chrono_literals;

namespace {

// An io_context running on one thread, as the runtime's workers do.
struct Loop {
  // Declaration order matters: the guard and the thread both use io, and members are built top to
  // bottom. If the thread came before the guard, run() could find no work and return at once.
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  std::thread t{[this] { io.run(); }};
  // stop() makes run() return even while a timer is still pending, so the join cannot hang on one.
  // The join is required, since destroying a joinable std::thread ends the process.
  ~Loop() {
    guard.reset();
    io.stop();
    t.join();
  }
};

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3000ms) {
  return lf::test::wait_until(cond, limit, 5ms);
}

}  // namespace

TEST(Store, QuickSetsGiveOneAutomaticSaveHoldingBoth) {
  Loop loop;
  test::TempDir dir;
  StoreRegistry reg(loop.io, dir.path());
  auto s = reg.load(".settings.dat", true, Json::object());
  ASSERT_TRUE(s.ok());
  (*s)->set("darkMode", true);
  (*s)->set("reminderMinutes", 30);
  EXPECT_FALSE(test::exists(dir / ".settings.dat"));  // nothing is written before the wait ends
  ASSERT_TRUE(wait_for([&] { return (*s)->writes() >= 1; }));
  // Leaves time for a second, unwanted save to show up; without the pause the count of 1 could be
  // read too early to prove anything.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((*s)->writes(), 1u);
  EXPECT_EQ(test::read_file(dir / ".settings.dat"), "{\n  \"darkMode\": true,\n  \"reminderMinutes\": 30\n}");
  struct stat st;
  ASSERT_EQ(::stat((dir / ".settings.dat").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Store, FileFormatKeepsValuesAsGiven) {
  Loop loop;
  test::TempDir dir;
  StoreRegistry reg(loop.io, dir / "app");  // the folder is created by the save
  auto s = reg.load(".settings.dat", false, Json::object());
  ASSERT_TRUE(s.ok());
  (*s)->set("lastUpdateCheck", 1765000000000);
  (*s)->set("uploadSpeedLimit", 2.5);
  (*s)->set("defaultFONotes", "No \"Notes\"\n");
  (*s)->set("customCalendarColors", Json{{"light", Json::object()}, {"dark", {{"accent", "#fff"}}}});
  (*s)->set("empty", Json::array());
  (*s)->set("nothing", nullptr);
  ASSERT_TRUE((*s)->save().ok());
  // Keys come out in the order they were set, not sorted: lastUpdateCheck stands before
  // defaultFONotes. Empty containers stay on one line while filled ones are indented by two
  // spaces, and no newline ends the file.
  EXPECT_EQ(test::read_file(dir / "app/.settings.dat"),
            "{\n"
            "  \"lastUpdateCheck\": 1765000000000,\n"
            "  \"uploadSpeedLimit\": 2.5,\n"
            "  \"defaultFONotes\": \"No \\\"Notes\\\"\\n\",\n"
            "  \"customCalendarColors\": {\n"
            "    \"light\": {},\n"
            "    \"dark\": {\n"
            "      \"accent\": \"#fff\"\n"
            "    }\n"
            "  },\n"
            "  \"empty\": [],\n"
            "  \"nothing\": null\n"
            "}");
  EXPECT_EQ((*s)->writes(), 1u);  // autoSave off: only the explicit save wrote
}

TEST(Store, AbsentDiffersFromNullAndOnePathIsOneStore) {
  Loop loop;
  test::TempDir dir;
  test::write_file(dir / ".settings.dat", R"({"a": null, "b": "x", "unknown": {"kept": 1}})");
  StoreRegistry reg(loop.io, dir.path());
  auto s = reg.load(".settings.dat", true, Json::object());
  ASSERT_TRUE(s.ok());
  // get returns an optional, so a stored null is a present value holding JSON null, while a
  // missing key is an empty optional.
  ASSERT_TRUE((*s)->get("a").has_value());
  EXPECT_TRUE((*s)->get("a")->is_null());
  EXPECT_FALSE((*s)->get("missing").has_value());
  EXPECT_TRUE((*s)->has("a"));
  EXPECT_FALSE((*s)->has("missing"));

  // A second load of the same path (spelled differently) is the same store and reads nothing.
  test::write_file(dir / ".settings.dat", R"({"changed": true})");
  auto again = reg.load("./.settings.dat", true, Json::object());
  ASSERT_TRUE(again.ok());
  // This get belongs to the pointer inside each result, not to the store, so it compares object
  // identity. Equal contents alone would not pass.
  EXPECT_EQ(s->get(), again->get());
  (*s)->set("c", 1);
  EXPECT_EQ(*(*again)->get("c"), 1);
  EXPECT_FALSE((*again)->has("changed"));
  // A new key goes after the ones read from the file, so c comes last.
  EXPECT_EQ((*s)->keys(), Json::array({"a", "b", "unknown", "c"}));
  EXPECT_EQ((*s)->length(), 4u);
  EXPECT_TRUE((*s)->remove("b"));
  EXPECT_FALSE((*s)->remove("b"));
  // The file is read straight after this call, so save_all must have finished writing by the time
  // it returns. The store's three remaining keys replace the text written behind its back.
  reg.save_all();
  EXPECT_EQ(Json::parse(test::read_file(dir / ".settings.dat")),
            Json::parse(R"({"a": null, "unknown": {"kept": 1}, "c": 1})"));
}

TEST(Store, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    // A std::string with an explicit length is needed for the binary case: it starts with a NUL
    // byte, and a plain literal would end there and repeat the empty case.
    std::string content;
  } cases[] = {
      {"not JSON", "{\"darkMode\": tru"},
      {"not an object", "[1, 2]"},
      {"empty", ""},
      {"binary", std::string("\0\xff\x01", 3)},
  };
  for (const auto& c : cases) {
    Loop loop;
    test::TempDir dir;
    // An older copy is planted first to show that moving the damaged file aside replaces it.
    test::write_file(dir / ".settings.dat.corrupt", "older damaged copy");
    test::write_file(dir / ".settings.dat", c.content);
    StoreRegistry reg(loop.io, dir.path());
    auto s = reg.load(".settings.dat", true, Json::object());
    ASSERT_TRUE(s.ok()) << c.name;
    EXPECT_EQ((*s)->length(), 0u) << c.name;
    EXPECT_FALSE(test::exists(dir / ".settings.dat")) << c.name;
    EXPECT_EQ(test::read_file(dir / ".settings.dat.corrupt"), c.content) << c.name;  // the newest copy
    (*s)->set("darkMode", false);
    ASSERT_TRUE((*s)->save().ok());
    EXPECT_EQ(test::read_file(dir / ".settings.dat"), "{\n  \"darkMode\": false\n}") << c.name;
  }
  // A missing file is not damage: nothing is moved.
  Loop loop;
  test::TempDir dir;
  StoreRegistry reg(loop.io, dir.path());
  // The third argument supplies defaults, so d is readable although there is no file to load.
  auto s = reg.load(".settings.dat", true, Json{{"d", 1}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*(*s)->get("d"), 1);
  EXPECT_FALSE(test::exists(dir / ".settings.dat.corrupt"));
}

// The window reads the stored theme before any store loads: a damaged file is left for the store.
TEST(Store, OneValueReadBeforeTheStoreLoads) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    // An empty optional means no value was found; Json(nullptr) means a null was found. The
    // comparison below keeps the two apart.
    std::optional<Json> want;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"key stored", "{\"darkMode\": true, \"x\": 1}", Json(true)},
      {"stored null", "{\"darkMode\": null}", Json(nullptr)},
      {"key absent", "{\"x\": 1}", std::nullopt},
      {"not JSON", "{\"darkMode\": tru", std::nullopt},
      {"not an object", "[true]", std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    if (c.content) test::write_file(dir / ".settings.dat", *c.content);
    EXPECT_EQ(read_store_value(dir / ".settings.dat", "darkMode"), c.want) << c.name;
    if (c.content) EXPECT_EQ(test::read_file(dir / ".settings.dat"), *c.content) << c.name;
    EXPECT_FALSE(test::exists(dir / ".settings.dat.corrupt")) << c.name;
  }
}

TEST(Store, PathsStayInsideTheApplicationFolder) {
  Loop loop;
  test::TempDir dir;
  StoreRegistry reg(loop.io, dir / "app");
  // In a/../../b the first .. only cancels a, and the second one leaves the folder. The empty path
  // is refused as well.
  for (const char* p : {"/etc/passwd", "../outside.dat", "a/../../b", ""}) {
    auto s = reg.load(p, true, Json::object());
    EXPECT_FALSE(s.ok()) << p;
  }
  EXPECT_TRUE(reg.load("sub/other.json", true, Json::object()).ok());
}

TEST(Store, ResetReloadAndClear) {
  Loop loop;
  test::TempDir dir;
  StoreRegistry reg(loop.io, dir.path());
  // autoSave is off, so no automatic save competes with the contents this test writes to s.json by
  // hand.
  auto s = reg.load("s.json", false, Json{{"theme", "light"}});
  ASSERT_TRUE(s.ok());
  (*s)->set("theme", "dark");
  (*s)->set("x", 1);
  (*s)->reset();
  // reset drops x and returns theme to its default; entries come as key and value pairs.
  EXPECT_EQ((*s)->entries(), Json::parse(R"([["theme", "light"]])"));
  (*s)->clear();
  EXPECT_EQ((*s)->length(), 0u);
  test::write_file(dir / "s.json", R"({"y": 2})");
  ASSERT_TRUE((*s)->reload().ok());
  // reload brings the defaults back beneath the file's contents: theme was cleared and is not in
  // the file, yet it returns as light, followed by y from the file.
  EXPECT_EQ((*s)->values(), Json::parse(R"(["light", 2])"));
  test::write_file(dir / "s.json", "{oops");
  EXPECT_FALSE((*s)->reload().ok());
  // A failed reload leaves the store as it was, still holding theme and y.
  EXPECT_EQ((*s)->length(), 2u);
}
