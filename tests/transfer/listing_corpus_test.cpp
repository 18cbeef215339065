// The corpus of real listing lines (tests/transfer/data/listing_corpus.tsv) read through the
// listing reader, and the rule that no line the old column grammar read right reads wrong now.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "transfer/listing_parse.hpp"

using namespace lf::transfer;

namespace {

// Scores the listing reader against a table of expected answers, then against a copy of an older
// grammar. Each table row is split on tabs, unescaped and stored as a Record; parse_listing reads
// its text, answer_of reduces the result to one Expected, and same compares it with the row's
// answer. The old grammar decides which rows and generated lines must not get worse. Both readings
// use this fixed clock, so results do not change with the day the tests run.
constexpr uint64_t kNow = 1'700'000'000;

struct Expected {
  char kind = '-';  // 'f', 'd' or '-' (no entry)
  uint64_t size = 0;
  std::string name;
};

struct Record {
  int line_no = 0;
  std::string line;  // may hold "\r\n" between the lines of one listing
  Expected want;
};

// Anything that is no known escape stays as written: a lone backslash at the end, \q, or \x with
// fewer than two characters after it. So "caf\xE9" yields the single byte 0xE9 after "caf", while
// a final "\x4" stays three characters.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == '\\') out += '\\';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& s, size_t fields) {
  std::vector<std::string> out;
  size_t start = 0;
  // Stops one short of the wanted count, so the last field takes the rest of the line with any
  // tabs in it. Fewer tabs give fewer fields, which the caller must check.
  while (out.size() + 1 < fields) {
    size_t tab = s.find('\t', start);
    if (tab == std::string::npos) break;
    out.push_back(s.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

// A file that cannot be opened gives an empty vector without a failure here; the minimum counts in
// the tests catch that. A malformed row fails the test but the rows after it are still read.
std::vector<Record> load_corpus() {
  std::ifstream in(std::string(LF_SOURCE_DIR) + "/tests/transfer/data/listing_corpus.tsv");
  std::vector<Record> out;
  std::string raw;
  int n = 0;
  while (std::getline(in, raw)) {
    ++n;
    if (raw.empty() || raw[0] == '#') continue;
    auto f = split_tabs(raw, 4);
    if (f.size() != 4 || f[0].size() != 1) {
      ADD_FAILURE() << "corpus line " << n << " is not KIND\\tSIZE\\tNAME\\tLINE";
      continue;
    }
    Record r;
    r.line_no = n;
    r.want.kind = f[0][0];
    // The empty case needs its own branch because std::stoull throws on an empty string.
    r.want.size = f[1].empty() ? 0 : std::stoull(f[1]);
    // Unescaping comes after the split, so a tab written as \t inside a name or line is not taken
    // for a field separator.
    r.want.name = unescape(f[2]);
    r.line = unescape(f[3]);
    out.push_back(std::move(r));
  }
  return out;
}

// Cuts at "\n" and leaves "\r" on the line: "a\r\nb" gives "a\r" and "b". Empty text gives one
// empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

Expected answer_of(const std::vector<FileEntry>& entries) {
  // More than one entry becomes '?', which equals none of 'f', 'd' and '-', so a line split into
  // two entries counts as wrong.
  if (entries.size() != 1) return Expected{entries.empty() ? '-' : '?', 0, {}};
  const auto& e = entries.front();
  return Expected{e.is_dir ? 'd' : 'f', e.size, e.name};
}

bool same(const Expected& got, const Expected& want) {
  if (got.kind != want.kind) return false;
  if (want.kind == '-') return true;
  // A folder's size means nothing to the page; a file's must be right.
  return got.name == want.name && (want.kind == 'd' || got.size == want.size);
}

std::string shown(const Expected& e) {
  if (e.kind == '-' || e.kind == '?') return std::string(1, e.kind);
  return std::string(1, e.kind) + " " + std::to_string(e.size) + " [" + e.name + "]";
}

// The column grammar this reader replaced, as it stood: nine or more fields are a UNIX line
// (name after the eighth, size the fifth), four or more starting with a digit a DOS line.
std::optional<Expected> old_grammar(const std::string& line) {
  struct Tok {
    size_t start, end;
  };
  // Fields are kept as offsets rather than text, so that name_after can take the rest of the line
  // with its inner spaces unchanged.
  std::vector<Tok> f;
  size_t i = 0;
  auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  while (i < line.size()) {
    while (i < line.size() && space(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    size_t s = i;
    while (i < line.size() && !space(static_cast<unsigned char>(line[i]))) ++i;
    f.push_back({s, i});
  }
  auto text = [&](size_t k) { return line.substr(f[k].start, f[k].end - f[k].start); };
  auto name_after = [&](size_t k) {
    size_t p = f[k].end;
    while (p < line.size() && space(static_cast<unsigned char>(line[p]))) ++p;
    std::string n = line.substr(p);
    while (!n.empty() && (n.back() == '\r' || n.back() == '\n')) n.pop_back();
    return n;
  };
  auto number = [](const std::string& s) -> uint64_t {
    auto v = parse_unsigned(s);
    return v.value_or(0);
  };
  Expected e;
  // This test comes first, so a DOS line with a long name lands here too: "01-05-24 03:04PM 100 a
  // b c d e f" has nine fields and gives the name "f". Such a misreading only drops the line from
  // the comparison.
  if (f.size() > 8) {
    e.kind = line[0] == 'd' ? 'd' : 'f';
    e.size = number(text(4));
    e.name = name_after(7);
  } else if (f.size() >= 4 && line[0] >= '0' && line[0] <= '9') {
    bool dir = line.find("<DIR>") != std::string::npos;
    e.kind = dir ? 'd' : 'f';
    e.size = dir ? 0 : number(text(2));
    e.name = name_after(2);
  } else {
    return std::nullopt;
  }
  if (e.name.empty() || e.name == "." || e.name == "..") return std::nullopt;
  return e;
}

}  // namespace

TEST(ListingCorpus, RealLinesReadRight) {
  auto corpus = load_corpus();
  ASSERT_GE(corpus.size(), 500u);
  size_t right = 0;
  std::string wrong;
  for (const auto& r : corpus) {
    auto got = answer_of(parse_listing(lines_of(r.line), kNow).entries);
    if (same(got, r.want)) {
      ++right;
    } else {
      wrong += "  line " + std::to_string(r.line_no) + ": want " + shown(r.want) + ", got " + shown(got) + "\n";
    }
  }
  double score = 100.0 * static_cast<double>(right) / static_cast<double>(corpus.size());
  std::printf("listing corpus: %zu of %zu lines right (%.1f %%)\n%s", right, corpus.size(), score, wrong.c_str());
  EXPECT_GE(score, 95.0) << wrong;
}

TEST(ListingCorpus, NoLineTheOldGrammarReadRightReadsWrong) {
  size_t checked = 0;
  for (const auto& r : load_corpus()) {
    if (r.line.find('\n') != std::string::npos) continue;
    auto old = old_grammar(r.line);
    // No entry turns into kind '-', so a row that expects nothing counts as read right by the old
    // grammar, and the new reader must give nothing for it as well.
    Expected old_answer = old ? *old : Expected{};
    if (!same(old_answer, r.want)) continue;
    ++checked;
    SCOPED_TRACE("corpus line " + std::to_string(r.line_no) + ": " + r.line);
    EXPECT_TRUE(same(answer_of(parse_listing({r.line}, kNow).entries), r.want));
  }
  // Without a minimum the test would pass even if the loop had skipped every row.
  EXPECT_GE(checked, 200u);
}

TEST(ListingCorpus, GeneratedLinesTheOldGrammarReadRightStayRight) {
  const char* modes[] = {"-rw-r--r--", "drwxr-xr-x", "-rwxr-x---", "drwx------"};
  const char* links[] = {"1", "12"};
  const char* owners[] = {"ftp ftp", "1001 1001", "user staff", "jan dec"};
  const char* sizes[] = {"0", "4096", "123456789", "5368709120"};
  const char* dates[] = {"Jan  5 12:30", "Dec 31  1999", "Feb 29 00:00", "Mar 15  2024", "Jun 07 23:59"};
  // Several names begin like a date, a time or a number, to show that the reader does not take
  // part of the name for a column.
  const char* names[] = {"photo.jpg",    "My Folder",     "05-report file.txt", "2021 photos",   "10:30 meeting.jpg",
                         "Jan 5 2020 x", "a - b",         "report (1).pdf",     "x",             "\xE5\x90\x8D.jpg",
                         "IMG_0001.CR2", "12 34",         "-dash",              "trailing  ",    "09-26 2000 plan"};
  size_t checked = 0;
  for (auto m : modes)
    for (auto l : links)
      for (auto o : owners)
        for (auto s : sizes)
          for (auto d : dates)
            for (auto n : names) {
              std::string line = std::string(m) + " " + l + " " + o + " " + s + " " + d + " " + n;
              Expected truth{m[0] == 'd' ? 'd' : 'f', std::stoull(s), n};
              auto old = old_grammar(line);
              if (!old || !same(*old, truth)) continue;
              ++checked;
              // The added "total 0" must give no entry of its own; otherwise answer_of would see
              // two and return '?'.
              auto got = answer_of(parse_listing({line, "total 0"}, kNow).entries);
              EXPECT_TRUE(same(got, truth)) << line << " gave " << shown(got);
            }
  // The lists combine to 4 * 2 * 4 * 4 * 5 * 15 = 9600 lines, of which at least 7000 must pass the
  // old grammar's filter.
  EXPECT_GE(checked, 7000u);
}
