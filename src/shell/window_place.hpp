// Where the window was left: its size, its place and whether it was maximized, kept in the
// configuration folder so the next start opens it the same way.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lf::shell {

inline constexpr const char* kWindowPlaceFile = "window-place.json";

struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// A monitor's area, in the same coordinates as a window's place.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The place kept in `path`; nothing when the file is missing or does not hold a usable place.
std::optional<WindowPlace> read_window_place(const std::string& path);

// Writes the place through a temporary file, so a crash never leaves half of it.
Status write_window_place(const std::string& path, const WindowPlace& place);

// Whether enough of the window's top edge (where it is dragged from) lies on one of `monitors`
// for the user to reach it; a place off every monitor (one unplugged since) is not.
bool reachable_on(const WindowPlace& place, const std::vector<ScreenArea>& monitors);

}  // namespace lf::shell
