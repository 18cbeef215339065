// The helpers of media2_support.hpp that are not covered by the preview tests.
#include "media2_support.hpp"

#include <gtest/gtest.h>

namespace lf::test::media2 {

TEST(Media2Support, DataUrlRoundTrip) {
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64,/9j/"), std::string("\xFF\xD8\xFF"));
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64,QUI="), "AB");
  EXPECT_EQ(decode_jpeg_data_url("nope"), "");
}

}  // namespace lf::test::media2
