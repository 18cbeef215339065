// The client galleries of an address: the gallery service's guest pages for the address's
// slug (and its numbered siblings) are probed in waves of three HEAD requests; with several
// hits each page is read for its gallery number, address and cover-image date.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"

namespace lf::lookups {

inline constexpr std::string_view kGalleryUserAgent = "Lumenfold/1.0";
inline constexpr long kGalleryTimeLimitMs = 8000;
inline constexpr uint32_t kProbesPerWave = 3;
inline constexpr uint32_t kMaxWaves = 5;
inline constexpr int kGalleryMaxRedirects = 10;

struct GalleryHit {
  std::string url;
  uint32_t suffix = 1;
  std::optional<uint64_t> galleryId;
  std::optional<std::string> address;
  std::optional<std::string> deliveredOn;  // "%Y-%m-%d"
};
void to_json(Json& j, const GalleryHit& h);

struct GalleryProbe {
  std::string baseUrl;
  std::vector<GalleryHit> hits;
  bool errored = false;
};
void to_json(Json& j, const GalleryProbe& p);

struct GalleryMeta {
  std::optional<uint64_t> galleryId;
  std::optional<std::string> address;
  std::optional<std::string> deliveredOn;
};

// The build's service address, or in tests LUMENFOLD_GALLERY_BASE on a loopback host; its
// origin is the only one whose pages and images are read.
std::string gallery_base_url();

// Lower-cased ASCII letters and digits, runs of anything else as one hyphen inside; an
// apostrophe is dropped without separating.
std::string slugify(std::string_view text);

// The text between the first `start` and the first `end` after it.
std::optional<std::string> extract_between(std::string_view text, std::string_view start, char end);

// The few entities the pages use, replaced in a fixed order ("&amp;lt;" ends up as "<").
std::string html_unescape(std::string_view text);

std::optional<uint64_t> parse_gallery_id(std::string_view page);
std::optional<std::string> parse_address(std::string_view page);

// The calendar date of an RFC 2822 date-time, in its own offset ("%Y-%m-%d").
std::optional<std::string> rfc2822_date(std::string_view value);

// Newest first: by gallery number when both have one, else by suffix; a stable insertion sort.
void order_hits(std::vector<GalleryHit>& hits);

// The pages' fields, all pages at once; a failure leaves its fields empty and is not logged.
std::vector<GalleryMeta> fetch_metadata_all(const std::vector<std::string>& page_urls);
GalleryMeta fetch_metadata(const std::string& page_url);

// Never fails: failed probes are logged to standard error and set `errored`.
GalleryProbe probe_galleries(const std::string& address);

}  // namespace lf::lookups
