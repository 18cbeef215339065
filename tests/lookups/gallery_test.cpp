// The gallery probe: its text functions, and probe_galleries through the real dispatcher
// against the gallery stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "lookups/gallery.hpp"
#include "support/lookups_standin.hpp"

using namespace lf;
using namespace lf::test;
using namespace lf::lookups;
using nlohmann::json;

namespace {

const std::string kRoot = "/dashboard/guest/";
const std::string kSlug = "123-main-st-apt-4";
const std::string kAddress = "123 Main St., Apt #4";

std::string page_path(int suffix) { return kRoot + kSlug + (suffix == 1 ? "" : "-" + std::to_string(suffix)); }

std::string page_body(uint64_t id, const std::string& title, const std::string& image) {
  return "<html><head><meta property=\"og:title\" content=\"" + title + "\">" +
         "<meta property=\"og:image\" content=\"" + image + "\"></head><body><script>window.__DATA__ = {\"galleryId\": " +
         std::to_string(id) + ", \"tags\": [1]}</script></body></html>";
}

class GalleryProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_.point_lookups_here();
    char arg0[] = "lumenfold";
    char* argv[] = {arg0, nullptr};
    core_ = assemble_core(1, argv);
  }
  void TearDown() override {
    core_.reset();
    LookupsStandin::forget_overrides();
  }
  Answer probe(const std::string& address) {
    return call_and_wait(*core_->dispatcher, "probe_galleries", Json{{"address", address}});
  }
  void routes(const json& r) {
    standin_.configure({{"routes", r}});
    standin_.clear_requests();
  }
  std::vector<std::string> seen(const std::string& method, const std::string& port = "service") const {
    std::vector<std::string> out;
    for (const auto& r : standin_.requests())
      if (r["method"] == method && r["port"] == port) out.push_back(r["path"]);
    return out;
  }

  LookupsStandin standin_;
  std::unique_ptr<Core> core_;
};

}  // namespace

TEST(GalleryText, Slugs) {
  const std::pair<std::string, std::string> cases[] = {
      {"123 Main St., Apt #4", "123-main-st-apt-4"},
      {"O'Neil Ave", "oneil-ave"},
      {"\u00e9lan", "lan"},
      {"  --Oak//Ln--  ", "oak-ln"},
      {"?!., #", ""},
      {"\u212Aaty Rd", "katy-rd"},           // the Kelvin sign lower-cases to k
      {"\u0130stanbul", "i-stanbul"},         // capital dotted I gives i and a combining dot
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(GalleryText, PageFields) {
  EXPECT_EQ(html_unescape("&amp;lt; &#39;&#039;&apos; &quot;&gt;"), "< ''' \">");
  EXPECT_EQ(extract_between("a[b]c]", "[", ']'), "b");
  EXPECT_EQ(extract_between("a[b", "[", ']'), std::nullopt);
  EXPECT_EQ(parse_gallery_id(R"(x "galleryId": 9876] y)"), 9876u);
  EXPECT_EQ(parse_gallery_id(R"("galleryId":"abc"] 12)"), std::nullopt);
  EXPECT_EQ(parse_gallery_id(R"("galleryId": 99999999999999999999])"), std::nullopt);  // past 64 bits
  EXPECT_EQ(parse_gallery_id(R"("gallery": 5])"), std::nullopt);
  EXPECT_EQ(parse_address(R"(<meta property="og:title" content="12 Oak Ln &amp; Annex | Photos">)"),
            "12 Oak Ln & Annex");
  EXPECT_EQ(parse_address(R"(<meta property="og:title" content="  9 Elm  ">)"), "9 Elm");
  EXPECT_EQ(parse_address(R"(<meta property="og:title" content=" | Photos">)"), std::nullopt);
}

TEST(GalleryText, LastModifiedDates) {
  EXPECT_EQ(rfc2822_date("Tue, 15 Dec 2026 23:30:00 -0500"), "2026-12-15");  // its own offset's day
  EXPECT_EQ(rfc2822_date("Tue, 15 Dec 2026 23:30:00 GMT"), "2026-12-15");
  EXPECT_EQ(rfc2822_date("5 Jan 2027 01:02 +0100"), "2027-01-05");
  EXPECT_EQ(rfc2822_date("Wed, 15 Dec 2026 23:30:00 -0500"), std::nullopt);  // wrong weekday
  EXPECT_EQ(rfc2822_date("Mon, 30 Feb 2026 10:00:00 +0000"), std::nullopt);
  EXPECT_EQ(rfc2822_date("2026-12-15T10:00:00Z"), std::nullopt);
  EXPECT_EQ(rfc2822_date("Tue, 15 Dec 2026 23:30:00 -0500\x01"), std::nullopt);
}

TEST(GalleryText, HitOrder) {
  auto hit = [](uint32_t suffix, std::optional<uint64_t> id) {
    GalleryHit h;
    h.suffix = suffix;
    h.galleryId = id;
    return h;
  };
  std::vector<GalleryHit> two{hit(1, 340), hit(2, 120)};
  order_hits(two);
  EXPECT_EQ(two[0].galleryId, 340u);
  std::vector<GalleryHit> three{hit(1, 120), hit(2, 340)};
  order_hits(three);
  EXPECT_EQ(three[0].galleryId, 340u);
  // Without a number a hit is placed by its suffix against its neighbours only: 3 passes 1 by
  // number, then 2 by suffix.
  std::vector<GalleryHit> mixed{hit(1, 500), hit(2, std::nullopt), hit(3, 900)};
  order_hits(mixed);
  EXPECT_EQ(mixed[0].suffix, 3u);
  EXPECT_EQ(mixed[1].suffix, 2u);
  EXPECT_EQ(mixed[2].suffix, 1u);
  std::vector<GalleryHit> stays{hit(1, 900), hit(2, 500), hit(3, std::nullopt)};
  order_hits(stays);
  EXPECT_EQ(stays[0].suffix, 3u);
  EXPECT_EQ(stays[1].suffix, 1u);
  EXPECT_EQ(stays[2].suffix, 2u);
}

TEST_F(GalleryProbeTest, NoPageMeansOneWaveOfThree) {
  routes(json::object());
  const Answer a = probe(kAddress);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value.dump(),
            Json({{"baseUrl", standin_.base() + page_path(1)}, {"hits", Json::array()}, {"errored", false}}).dump());
  auto heads = seen("HEAD");
  std::sort(heads.begin(), heads.end());
  EXPECT_EQ(heads, (std::vector<std::string>{page_path(1), page_path(2), page_path(3)}));
  for (const auto& r : standin_.requests()) EXPECT_EQ(r["user_agent"], "Lumenfold/1.0");
  EXPECT_TRUE(seen("GET").empty());
}

TEST_F(GalleryProbeTest, AnEmptySlugAsksNothing) {
  routes(json::object());
  const Answer a = probe("?!., #");
  EXPECT_EQ(a.value["baseUrl"], standin_.base() + kRoot);
  EXPECT_TRUE(a.value["hits"].empty());
  EXPECT_FALSE(a.value["errored"].get<bool>());
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(GalleryProbeTest, OneHitIsNotRead) {
  routes({{page_path(1), {{"body", page_body(7, "x", "")}}}});
  const Answer a = probe(kAddress);
  EXPECT_EQ(a.value["hits"].dump(),
            Json::array({Json{{"url", standin_.base() + page_path(1)}, {"suffix", 1}, {"galleryId", nullptr},
                              {"address", nullptr}, {"deliveredOn", nullptr}}})
                .dump());
  EXPECT_TRUE(seen("GET").empty());
}

TEST_F(GalleryProbeTest, ThreePagesAreReadAndOrderedNewestFirst) {
  const std::string cover = standin_.base() + "/covers/";
  routes({{page_path(1), {{"body", page_body(101, "123 Main St &amp; Annex | Photos", cover + "1.jpg")}}},
          {page_path(2), {{"body", page_body(303, "123 Main St | Photos", cover + "2.jpg")}}},
          {page_path(3), {{"body", page_body(202, "123 Main St", cover + "3.jpg?w=1&amp;h=2")}}},
          {"/covers/1.jpg", {{"headers", {{"Last-Modified", "Tue, 15 Dec 2026 23:30:00 -0500"}}}}},
          {"/covers/2.jpg", {{"headers", {{"Last-Modified", "not a date"}}}}},
          {"/covers/3.jpg", {{"headers", {{"Last-Modified", "Fri, 02 Jan 2026 08:00:00 GMT"}}}}}});
  const Answer a = probe(kAddress);
  ASSERT_TRUE(a.ok);
  const Json& hits = a.value["hits"];
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].dump(), Json({{"url", standin_.base() + page_path(2)}, {"suffix", 2}, {"galleryId", 303},
                                  {"address", "123 Main St"}, {"deliveredOn", nullptr}})
                                .dump());
  EXPECT_EQ(hits[1]["galleryId"], 202);
  EXPECT_EQ(hits[1]["deliveredOn"], "2026-01-02");
  EXPECT_EQ(hits[2]["galleryId"], 101);
  EXPECT_EQ(hits[2]["address"], "123 Main St & Annex");
  EXPECT_EQ(hits[2]["deliveredOn"], "2026-12-15");
  EXPECT_FALSE(a.value["errored"].get<bool>());
  EXPECT_EQ(seen("HEAD").size(), 6u + 3u);  // two waves, then the three covers
  EXPECT_EQ(seen("GET").size(), 3u);
}

TEST_F(GalleryProbeTest, OnlyTheThirdPageStillStartsTheNextWave) {
  routes({{page_path(3), {{"body", ""}}}});
  const Answer a = probe(kAddress);
  ASSERT_EQ(a.value["hits"].size(), 1u);
  EXPECT_EQ(a.value["hits"][0]["suffix"], 3);
  auto heads = seen("HEAD");
  std::sort(heads.begin(), heads.end());
  EXPECT_EQ(heads, (std::vector<std::string>{page_path(1), page_path(2), page_path(3), page_path(4), page_path(5),
                                             page_path(6)}));
}

TEST_F(GalleryProbeTest, EveryPagePresentStopsAfterFiveWaves) {
  json r = json::object();
  for (int s = 1; s <= 20; ++s) r[page_path(s)] = {{"body", "no fields"}};
  routes(r);
  const Answer a = probe(kAddress);
  EXPECT_EQ(a.value["hits"].size(), 15u);
  EXPECT_EQ(seen("HEAD").size(), 15u);
  EXPECT_EQ(seen("GET").size(), 15u);
  // No gallery numbers: ordered by suffix, highest first.
  EXPECT_EQ(a.value["hits"][0]["suffix"], 15);
}

TEST_F(GalleryProbeTest, NothingOffTheServiceIsRequested) {
  const std::string off_host = standin_.elsewhere() + "/cover.jpg";
  routes({{page_path(1), {{"body", page_body(1, "A", off_host)}}},
          {page_path(2), {{"body", page_body(2, "B", "https://127.0.0.1:1/x.jpg")}}},
          {page_path(3), {{"status", 302}, {"headers", {{"Location", standin_.elsewhere() + "/probe"}}}}},
          {"/cover.jpg", {{"headers", {{"Last-Modified", "Tue, 15 Dec 2026 23:30:00 -0500"}}}}},
          {"/probe", {{"body", ""}}}});
  const Answer a = probe(kAddress);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(seen("HEAD", "elsewhere").empty());
  EXPECT_TRUE(seen("GET", "elsewhere").empty());
  ASSERT_EQ(a.value["hits"].size(), 2u);
  for (const auto& h : a.value["hits"]) EXPECT_TRUE(h["deliveredOn"].is_null());
  EXPECT_TRUE(a.value["errored"].get<bool>());  // the refused redirect is a failed probe
}

TEST_F(GalleryProbeTest, RedirectsWithinTheServiceAreFollowed) {
  routes({{page_path(1), {{"status", 301}, {"headers", {{"Location", "/dashboard/guest/moved"}}}}},
          {"/dashboard/guest/moved", {{"body", ""}}}});
  const Answer a = probe(kAddress);
  ASSERT_EQ(a.value["hits"].size(), 1u);
  EXPECT_EQ(a.value["hits"][0]["url"], standin_.base() + page_path(1));
  EXPECT_FALSE(a.value["errored"].get<bool>());
}

TEST(GalleryProbeInvoke, FailedProbesAreLoggedAndFlagged) {
  std::string closed;
  {
    LookupsStandin gone;
    closed = gone.base();
  }
  const auto r = invoke({"probe_galleries", R"({"address":"9 Elm"})"}, {{"LUMENFOLD_GALLERY_BASE", closed}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json answer = Json::parse(r.lines().back());
  EXPECT_TRUE(answer["errored"].get<bool>());
  EXPECT_TRUE(answer["hits"].empty());
  for (const char* page : {"/dashboard/guest/9-elm: ", "/dashboard/guest/9-elm-2: ", "/dashboard/guest/9-elm-3: "})
    EXPECT_NE(r.err.find("[gallery] probe failed for " + closed + page), std::string::npos) << r.err;
}
