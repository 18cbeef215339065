// The window's kept place: what a file gives back, and which places still reach a monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "shell/window_place.hpp"

using lf::shell::read_window_place;
using lf::shell::reachable_on;
using lf::shell::ScreenArea;
using lf::shell::WindowPlace;
using lf::shell::write_window_place;

namespace {

std::string scratch_file(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path() / ("lf-place-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "window-place.json").string();
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(WindowPlace, WrittenPlaceReadsBackAndADamagedFileGivesNothing) {
  const std::string path = scratch_file("");
  ASSERT_TRUE(write_window_place(path, {-40, 1100, 1280, 820, true}));
  const auto back = read_window_place(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->x, -40);
  EXPECT_EQ(back->y, 1100);
  EXPECT_EQ(back->width, 1280);
  EXPECT_EQ(back->height, 820);
  EXPECT_TRUE(back->maximized);

  const char* damaged[] = {
      "", "not json", "[]", R"({"x":0,"y":0,"width":1280})", R"({"x":"0","y":0,"width":1280,"height":800})",
      R"({"x":0,"y":0,"width":20,"height":800})", R"({"x":0,"y":0,"width":1280,"height":99999999})",
      R"({"x":0.5,"y":0,"width":1280,"height":800})",
  };
  for (const char* text : damaged) EXPECT_FALSE(read_window_place(scratch_file(text)).has_value()) << text;
  const auto plain = read_window_place(scratch_file(R"({"x":5,"y":6,"width":900,"height":700})"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->maximized);
  EXPECT_FALSE(read_window_place("/nonexistent/window-place.json").has_value());
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(WindowPlace, APlaceMustLeaveTheTopEdgeOnSomeMonitor) {
  const std::vector<ScreenArea> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    WindowPlace place;
    bool reachable;
  } cases[] = {
      {{100, 100, 1280, 800}, true},
      {{2000, 50, 1000, 700}, true},         // on the second monitor
      {{1800, 10, 900, 600}, true},          // across both
      {{-1150, 100, 1280, 800}, true},       // mostly off to the left, 130 px of its top still on
      {{-1250, 100, 1280, 800}, false},      // only 30 px left on
      {{3300, 100, 1280, 800}, false},       // where a third monitor was
      {{100, -500, 1280, 800}, false},       // title bar above every monitor
      {{100, 1070, 1280, 800}, false},       // title bar below the first's end
      {{100, 1000, 1280, 800}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reachable_on(c.place, two), c.reachable) << c.place.x << "," << c.place.y;
  EXPECT_FALSE(reachable_on({0, 0, 800, 600}, {}));
}
