// What the listing tests share: a fixed clock, the reader's ordering key of a date, and the
// check that a listing gives exactly the expected entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/listing_parse.hpp"

namespace lf::transfer::testing {

// 1,700,000,000 s gives the year 2023 by the listing's own year rule.
constexpr uint64_t kNow = 1'700'000'000;

// The listing's ordering key of a date read in full (month and day count from one).
inline uint64_t key(uint64_t y, uint64_t mo, uint64_t d, uint64_t h = 0, uint64_t mi = 0) {
  return (mo * 2'628'000 + d * 86'400 + h * 3600 + mi * 60 + (y - 1970) * 31'536'000ull) * 1000;
}

// `Want` is any case with name, is_dir, size and modified.
template <class Want>
void expect_entries(const std::vector<std::string>& lines, const std::vector<Want>& want, size_t skipped = 0) {
  auto got = parse_listing(lines, kNow);
  ASSERT_EQ(got.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got.entries[i].name, want[i].name);
    EXPECT_EQ(got.entries[i].is_dir, want[i].is_dir);
    EXPECT_EQ(got.entries[i].size, want[i].size);
    EXPECT_EQ(got.entries[i].modified, want[i].modified);
  }
  EXPECT_EQ(got.skipped, skipped);
  EXPECT_FALSE(got.too_many);
}

}  // namespace lf::transfer::testing
