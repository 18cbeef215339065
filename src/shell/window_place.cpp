/*
 * Keeps a window's place as a small JSON object on disk and tests whether a place still fits the
 * monitors. Reading takes position and size all or nothing, while writing checks no bounds, so an
 * out-of-range place is stored but refused when read back. The monitor test is separate: a
 * successful read says nothing about reachability.
 */
#include "shell/window_place.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/atomic_write.hpp"
#include "common/json_util.hpp"

namespace lf::shell {
namespace {

// Sizes outside these bounds are a damaged file, not a window.
constexpr int kMinSide = 200;
constexpr int kMaxSide = 32768;
// How much of the top edge must lie on a monitor: a strip this tall, this wide (or the whole
// width of a narrower window).
constexpr int kGripHeight = 24;
constexpr int kGripWidth = 100;

}  // namespace

std::optional<WindowPlace> read_window_place(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const auto j = parse_json_or_discarded(text.str());
  if (!j.is_object()) return std::nullopt;
  WindowPlace p;
  const std::pair<const char*, int*> fields[] = {{"x", &p.x}, {"y", &p.y}, {"width", &p.width}, {"height", &p.height}};
  for (const auto& [key, field] : fields) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<long long>();
    // Checked before the narrowing to int; negative values pass here because x and y may be
    // negative, and sizes get their lower bound after the loop.
    if (v < -kMaxSide || v > kMaxSide) return std::nullopt;
    *field = static_cast<int>(v);
  }
  if (p.width < kMinSide || p.height < kMinSide) return std::nullopt;
  auto m = j.find("maximized");
  // Optional, unlike the four numbers: missing or not a boolean counts as false.
  p.maximized = m != j.end() && m->is_boolean() && m->get<bool>();
  return p;
}

Status write_window_place(const std::string& path, const WindowPlace& place) {
  const nlohmann::json j = {{"x", place.x},
                            {"y", place.y},
                            {"width", place.width},
                            {"height", place.height},
                            {"maximized", place.maximized}};
  return write_file_atomic(path, j.dump() + "\n");
}

bool reachable_on(const WindowPlace& place, const std::vector<ScreenArea>& monitors) {
  const int need_w = std::min(kGripWidth, place.width);
  for (const auto& m : monitors) {
    const long long left = std::max<long long>(place.x, m.x);
    const long long right = std::min<long long>(static_cast<long long>(place.x) + place.width,
                                                static_cast<long long>(m.x) + m.width);
    const long long top = std::max<long long>(place.y, m.y);
    const long long bottom = std::min<long long>(static_cast<long long>(place.y) + kGripHeight,
                                                 static_cast<long long>(m.y) + m.height);
    // The overlap height never exceeds kGripHeight, so the full strip height must lie on one
    // monitor; overlaps are not added up. On a 1920x1080 monitor at 0,0, an 800 wide window at x
    // 1820 passes with 100, at 1850 fails with 70, and y -1 fails with 23.
    if (right - left >= need_w && bottom - top >= kGripHeight) return true;
  }
  return false;
}

}  // namespace lf::shell
