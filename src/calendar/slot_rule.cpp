#include "calendar/slot_rule.hpp"

#include <glib.h>

#include <memory>

#include "calendar/event_record.hpp"

namespace lf::calendar {
namespace {

// Unicode's White_Space characters.
bool is_white(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Letters, marks and digits carry a word on; anything else ends it.
bool is_word(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

struct GFreeText {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeText>;

// The white space at both ends cut off; `s` is valid UTF-8.
std::string_view trim_white(std::string_view s) {
  while (!s.empty()) {
    const gunichar c = g_utf8_get_char(s.data());
    if (!is_white(c)) break;
    s.remove_prefix(g_utf8_next_char(s.data()) - s.data());
  }
  while (!s.empty()) {
    const char* last = g_utf8_find_prev_char(s.data(), s.data() + s.size());
    if (!last || !is_white(g_utf8_get_char(last))) break;
    s.remove_suffix(s.data() + s.size() - last);
  }
  return s;
}

// `t` starts with `word` and the word ends there.
bool starts_with_word(std::string_view t, std::string_view word) {
  if (!t.starts_with(word)) return false;
  if (t.size() == word.size()) return true;
  return !is_word(g_utf8_get_char(t.data() + word.size()));
}

}  // namespace

std::string folded_title(std::string_view title) {
  // GLib's steps end a text at NUL: such a text is kept whole (the program never writes one).
  if (title.find('\0') != std::string_view::npos) return std::string(title);
  // Bytes that are not UTF-8 become U+FFFD first: every step after reads whole characters.
  GText valid(g_utf8_make_valid(title.data(), static_cast<gssize>(title.size())));
  if (!valid) return {};
  GText nfkc(g_utf8_normalize(valid.get(), -1, G_NORMALIZE_NFKC));
  if (!nfkc) return std::string(trim_white(valid.get()));
  GText folded(g_utf8_casefold(nfkc.get(), -1));
  // Folding can undo the normal form ("ΐ" and the like): normalised once more.
  GText again(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKC));
  return std::string(trim_white(again ? again.get() : folded.get()));
}

bool is_availability_title(std::string_view summary) {
  if (summary.find('\0') != std::string_view::npos) return false;
  const std::string t = folded_title(summary);
  if (starts_with_word(t, "unavailable")) return true;
  if (!starts_with_word(t, "open")) return false;
  std::string_view rest = std::string_view(t).substr(4);
  while (!rest.empty() && !is_word(g_utf8_get_char(rest.data()))) rest.remove_prefix(g_utf8_next_char(rest.data()) - rest.data());
  return !starts_with_word(rest, "house") && !starts_with_word(rest, "houses");
}

bool description_has_text(std::string_view d) {
  // Bytes that are not UTF-8 are text.
  const bool utf8 = g_utf8_validate(d.data(), static_cast<gssize>(d.size()), nullptr);
  for (size_t i = 0; i < d.size();) {
    if (d[i] == '<') {
      const size_t close = d.find('>', i);
      if (close == std::string_view::npos) return true;  // an unclosed "<" is text
      i = close + 1;
      continue;
    }
    bool entity_space = false;
    for (std::string_view e : {"&nbsp;", "&#160;", "&#xa0;", "&#xA0;"})
      if (d.substr(i).starts_with(e)) {
        i += e.size();
        entity_space = true;
        break;
      }
    if (entity_space) continue;
    if (!utf8) {
      const unsigned char b = static_cast<unsigned char>(d[i]);
      if (b != ' ' && (b < 0x09 || b > 0x0D)) return true;
      ++i;
      continue;
    }
    if (!is_white(g_utf8_get_char(d.data() + i))) return true;
    i = g_utf8_next_char(d.data() + i) - d.data();
  }
  return false;
}

bool carries_booking(const Json& event) {
  if (!event.is_object()) return false;
  if (!folded_title(text_member(event, "location")).empty()) return true;
  if (description_has_text(text_member(event, "description"))) return true;
  auto people = event.find("attendees");
  if (people == event.end() || !people->is_array()) return false;
  for (const auto& p : *people) {
    auto self = p.is_object() ? p.find("self") : p.end();
    if (!p.is_object() || self == p.end() || !self->is_boolean() || !self->get<bool>()) return true;
  }
  return false;
}

bool is_slot_event(const Json& event) {
  return event.is_object() && is_default_event(event) && !carries_booking(event) &&
         is_availability_title(text_member(event, "summary"));
}

}  // namespace lf::calendar
