#include "calendar/event_record.hpp"

#include <simdjson.h>

#include "calendar/chicago_time.hpp"

namespace lf::calendar {
namespace {

// Lower-case characters (UTF-8) whose full upper case contains Latin capitals, with the part
// of that upper case that matters to ASCII keywords.
struct Special {
  std::string_view from, to;
};
constexpr Special kSpecial[] = {
    {"\xC3\x9F", "SS"},          // ß
    {"\xC4\xB1", "I"},           // ı dotless i
    {"\xC5\xBF", "S"},           // ſ long s
    {"\xC5\x89", "\xCA\xBCN"},   // ŉ
    {"\xC7\xB0", "J\xCC\x8C"},   // ǰ
    {"\xE1\xBA\x96", "H\xCC\xB1"},  // ẖ
    {"\xE1\xBA\x97", "T\xCC\x88"},  // ẗ
    {"\xE1\xBA\x98", "W\xCC\x8A"},  // ẘ
    {"\xE1\xBA\x99", "Y\xCC\x8A"},  // ẙ
    {"\xE1\xBA\x9A", "A\xCA\xBE"},  // ẚ
    {"\xEF\xAC\x80", "FF"},      // ﬀ
    {"\xEF\xAC\x81", "FI"},      // ﬁ
    {"\xEF\xAC\x82", "FL"},      // ﬂ
    {"\xEF\xAC\x83", "FFI"},     // ﬃ
    {"\xEF\xAC\x84", "FFL"},     // ﬄ
    {"\xEF\xAC\x85", "ST"},      // ﬅ
    {"\xEF\xAC\x86", "ST"},      // ﬆ
};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string without(std::string s, std::string_view cut) {
  for (size_t at = s.find(cut); at != std::string::npos; at = s.find(cut, at)) s.erase(at, cut.size());
  return s;
}

// The instant of `start` or `end`, or nothing when it has no date-time.
Result<std::optional<int64_t>> instant_of(const Json& event, std::string_view key) {
  auto it = event.find(key);
  if (it == event.end() || !it->is_object()) return std::optional<int64_t>{};
  auto dt = it->find("dateTime");
  if (dt == it->end() || dt->is_null()) return std::optional<int64_t>{};
  if (!dt->is_string()) return err("Failed to read Google's answer: the event's " + std::string(key) +
                                   " dateTime is not a text\n");
  auto at = parse_rfc3339(dt->get_ref<const std::string&>());
  if (!at) return err("Failed to read Google's answer: the event's " + std::string(key) + " dateTime " +
                      dt->get_ref<const std::string&>() + " is not an RFC 3339 date-time (" + at.error() + ")\n");
  return std::optional<int64_t>(*at);
}

}  // namespace

std::string upper_for_match(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    bool mapped = false;
    if (c == 0xC3 || c == 0xC4 || c == 0xC5 || c == 0xC7 || c == 0xE1 || c == 0xEF) {
      for (const auto& sp : kSpecial) {
        if (s.compare(i, sp.from.size(), sp.from) == 0) {
          out += sp.to;
          i += sp.from.size();
          mapped = true;
          break;
        }
      }
    }
    if (!mapped) out += s[i++];
  }
  return out;
}

std::string services_text(std::string_view description) {
  const auto at = description.find("Services:");
  if (at == std::string_view::npos) return {};
  const auto pct = description.find('%', at);
  return upper_for_match(description.substr(at, pct == std::string_view::npos ? std::string_view::npos : pct - at));
}

std::vector<std::string> service_tags(std::string_view description, std::string_view summary) {
  const std::string sv = services_text(description);
  std::vector<std::string> tags;
  auto add = [&](bool test, int row) {
    if (test) tags.emplace_back(kServiceTags[row]);
  };
  add(contains(sv, "AERIAL") || contains(sv, "DRONE"), 0);
  add(contains(sv, "VIDEO") || contains(sv, "FIZZ"), 1);
  add(contains(sv, "FLOORPLAN") || contains(sv, "FLOOR PLAN"), 2);
  add(contains(sv, "MATTERPORT"), 3);
  add(contains(sv, "ZILLOW"), 4);
  add(contains(sv, "MEASUREMENT"), 5);
  add(contains(sv, "TWILIGHT") && contains(without(sv, "DIGITAL TWILIGHT"), "TWILIGHT"), 6);
  add(contains(upper_for_match(summary), "SDR"), 7);
  return tags;
}

std::string text_member(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool is_default_event(const Json& event) {
  auto t = event.find("eventType");
  return t == event.end() || !t->is_string() || t->get_ref<const std::string&>() == "default";
}

Result<std::optional<CalendarEvent>> event_record(const Json& event) {
  if (!is_default_event(event)) return std::optional<CalendarEvent>{};
  auto start = instant_of(event, "start");
  if (!start) return start.err();
  if (!*start) return std::optional<CalendarEvent>{};
  auto end = instant_of(event, "end");
  if (!end) return end.err();

  CalendarEvent r;
  auto parts = chicago_parts(**start);
  r.id = text_member(event, "id");
  r.summary = text_member(event, "summary");
  r.date = std::move(parts.date);
  r.time = std::move(parts.clock);
  if (*end) r.end_time = chicago_clock(**end);
  r.location = text_member(event, "location");
  r.description = text_member(event, "description");
  r.tags = service_tags(r.description, r.summary);
  if (auto s = event.find("recurringEventId"); s != event.end() && s->is_string()) r.recurring_event_id = s->get<std::string>();
  if (auto lines = event.find("recurrence"); lines != event.end() && lines->is_array()) {
    r.recurrence.emplace();
    for (const auto& line : *lines)
      if (line.is_string()) r.recurrence->push_back(line.get<std::string>());
  } else if (r.recurring_event_id) {
    r.recurrence = std::vector<std::string>{"DetectedInstance"};
  }
  r.start_timestamp = **start;
  if (auto people = event.find("attendees"); people != event.end() && people->is_array())
    for (const auto& p : *people) {
      auto self = p.is_object() ? p.find("self") : p.end();
      if (!p.is_object() || self == p.end() || !self->is_boolean() || !self->get<bool>()) {
        ++r.guests;
      } else if (auto said = p.find("responseStatus"); said != p.end() && said->is_string()) {
        r.declined = said->get_ref<const std::string&>() == "declined";
      }
    }
  return std::optional<CalendarEvent>(std::move(r));
}

Json record_json(const CalendarEvent& r) {
  Json rec = Json::object();
  rec["id"] = r.id;
  rec["summary"] = r.summary;
  rec["date"] = r.date;
  rec["time"] = r.time;
  rec["endTime"] = r.end_time;
  rec["location"] = r.location;
  rec["tags"] = r.tags;
  rec["description"] = r.description;
  rec["recurrence"] = r.recurrence ? Json(*r.recurrence) : Json(nullptr);
  rec["recurringEventId"] = r.recurring_event_id ? Json(*r.recurring_event_id) : Json(nullptr);
  rec["startTimestamp"] = r.start_timestamp;
  rec["guests"] = r.guests;
  rec["declined"] = r.declined;
  return rec;
}

std::string records_text(const std::vector<CalendarEvent>& records) {
  // Written directly: a listing can carry megabytes of descriptions.
  size_t size = 2;
  for (const auto& r : records) size += 200 + r.description.size() + r.summary.size() + r.location.size();
  std::string out;
  out.reserve(size);
  auto list = [&out](const std::vector<std::string>& v) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, v[i]);
    }
    out += ']';
  };
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (i) out += ',';
    out += "{\"id\":";
    append_json_string(out, r.id);
    out += ",\"summary\":";
    append_json_string(out, r.summary);
    out += ",\"date\":";
    append_json_string(out, r.date);
    out += ",\"time\":";
    append_json_string(out, r.time);
    out += ",\"endTime\":";
    append_json_string(out, r.end_time);
    out += ",\"location\":";
    append_json_string(out, r.location);
    out += ",\"tags\":";
    list(r.tags);
    out += ",\"description\":";
    append_json_string(out, r.description);
    out += ",\"recurrence\":";
    if (r.recurrence) list(*r.recurrence);
    else out += "null";
    out += ",\"recurringEventId\":";
    if (r.recurring_event_id) append_json_string(out, *r.recurring_event_id);
    else out += "null";
    out += ",\"startTimestamp\":";
    out += std::to_string(r.start_timestamp);
    out += ",\"guests\":";
    out += std::to_string(r.guests);
    out += r.declined ? ",\"declined\":true}" : ",\"declined\":false}";
  }
  out += ']';
  return out;
}

namespace {

// A parser keeps its buffers for the next page; past a page this large they are let go.
constexpr size_t kKeptParserCapacity = 4u << 20;

// Depth 1 is the page, 3 an item (as the containers open around a key count): the members kept there.
bool wanted_member(size_t depth, std::string_view k) {
  if (depth == 1) return k == "items" || k == "nextPageToken";
  if (depth == 3)
    return k == "start" || k == "end" || k == "id" || k == "summary" || k == "location" || k == "description" ||
           k == "recurringEventId" || k == "recurrence" || k == "eventType" || k == "attendees";
  return true;
}

// Builds the page's value from the parser's events, leaving out every member the records
// never read (most of an event's bytes): at the top only `items` and `nextPageToken`, in
// each item only the members `event_record` and the listing's log read. Whatever is kept is
// kept whole, whatever its type, so the records see what a full parse would give them.
class PageReader {
 public:
  explicit PageReader(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(Json::number_integer_t n) { return put(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return put(n); }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return put(n); }
  bool string(Json::string_t& s) { return put(std::move(s)); }
  bool binary(Json::binary_t& b) { return put(Json::binary(std::move(b))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (skipped_open_ > 0) return true;
    if (!wanted(open_.size(), k)) {
      skip_value_ = true;
      return true;
    }
    member_ = &(*open_.back())[std::move(k)];
    return true;
  }

  // The same exception a full parse throws, so a malformed page reads the same.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  // Depth 1 is the page, 3 an item. A member event_record starts reading belongs here too.
  static bool wanted(size_t depth, std::string_view k) { return wanted_member(depth, k); }

  // Where the next value goes: the root, the end of the open array, or the member just named.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  template <class V>
  bool put(V&& v) {
    if (skipped_open_ > 0) return true;
    if (skip_value_) {
      skip_value_ = false;
      return true;
    }
    place(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json&& empty) {
    if (skipped_open_ > 0 || skip_value_) {
      skip_value_ = false;
      ++skipped_open_;
      return true;
    }
    open_.push_back(place(std::move(empty)));
    return true;
  }

  bool close() {
    if (skipped_open_ > 0) --skipped_open_;
    else open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // the containers being filled, outermost first
  Json* member_ = nullptr;
  size_t skipped_open_ = 0;  // containers open inside a left-out value
  bool skip_value_ = false;  // the next value belongs to a left-out member
};

// A value of the parsed page as the full parse would build it; `depth` is the number of
// containers open around it. A key named twice keeps its first place and its last value.
Json page_value(simdjson::dom::element v, size_t depth) {
  using T = simdjson::dom::element_type;
  switch (v.type()) {
    case T::OBJECT: {
      Json obj = Json::object();
      for (auto field : simdjson::dom::object(v))
        if (wanted_member(depth + 1, field.key)) obj[std::string(field.key)] = page_value(field.value, depth + 1);
      return obj;
    }
    case T::ARRAY: {
      Json arr = Json::array();
      for (auto item : simdjson::dom::array(v)) arr.push_back(page_value(item, depth + 1));
      return arr;
    }
    case T::STRING: return Json(std::string(v.get_string().value_unsafe()));
    case T::INT64: {
      const int64_t n = v.get_int64().value_unsafe();
      return n >= 0 ? Json(static_cast<Json::number_unsigned_t>(n)) : Json(static_cast<Json::number_integer_t>(n));
    }
    case T::UINT64: return Json(static_cast<Json::number_unsigned_t>(v.get_uint64().value_unsafe()));
    case T::DOUBLE: return Json(v.get_double().value_unsafe());
    case T::BOOL: return Json(v.get_bool().value_unsafe());
    case T::NULL_VALUE: return Json(nullptr);
  }
  return Json(nullptr);
}

}  // namespace

Json read_event_page(const std::string& text) {
  require_json_depth(text);
  // The fast parser reads what it accepts as the full parse would; whatever it refuses
  // (malformed text, numbers past 64 bits, a byte-order mark, deep nesting) is read by the
  // event reader, which answers or throws exactly as Json::parse.
  {
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text).get(root) == simdjson::SUCCESS) {
      Json page = page_value(root, 0);
      if (parser.capacity() > kKeptParserCapacity) parser = simdjson::dom::parser();
      return page;
    }
  }
  Json page;
  PageReader reader(page);
  Json::sax_parse(text, &reader);
  return page;
}

}  // namespace lf::calendar
