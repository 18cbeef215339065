#include "lookups/gallery.hpp"

#include <curl/curl.h>

#include <charconv>
#include <exception>
#include <memory>

#include "build_settings.hpp"
#include "common/ascii.hpp"
#include "common/log.hpp"
#include "common/url_text.hpp"
#include "lookups/lookup_http.hpp"

namespace lf::lookups {
namespace {

// The process-wide client of every probe and page read, built once on first use.
struct GalleryClient {
  long time_limit_ms = kGalleryTimeLimitMs;
  std::string user_agent = std::string(kGalleryUserAgent);
  FetchShare share;
};

const GalleryClient& gallery_client() {
  static const GalleryClient client;
  return client;
}

// "scheme://host:port" as libcurl reads the address (default port filled in), or empty.
std::string origin_of(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  for (auto [part, flags] : {std::pair{CURLUPART_SCHEME, 0u}, {CURLUPART_HOST, 0u}, {CURLUPART_PORT, unsigned(CURLU_DEFAULT_PORT)}}) {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, flags) != CURLUE_OK || !v) return {};
    out += ascii_lower(v);
    out += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
    curl_free(v);
  }
  return out;
}

struct ServiceOrigin {
  std::string root;    // base + "/dashboard/guest"
  std::string origin;  // of the base; empty when the base is unusable
};

ServiceOrigin service_origin() {
  const std::string base = gallery_base_url();
  ServiceOrigin s{base + "/dashboard/guest", {}};
  if (is_https_or_loopback_address(base)) s.origin = origin_of(base);
  return s;
}

FetchRequest gallery_request(bool head, std::string url) {
  const auto& client = gallery_client();
  FetchRequest r;
  r.head = head;
  r.url = std::move(url);
  r.user_agent = client.user_agent;
  r.time_limit_ms = client.time_limit_ms;
  r.max_redirects = kGalleryMaxRedirects;
  return r;
}

// Page and image reads stay on the service's own origin, redirects included.
RedirectPolicy same_origin_only(const std::string& origin) {
  return [origin](std::string_view target) { return origin_of(target) == origin ? Hop::follow : Hop::refuse; };
}

// A probe may be sent elsewhere by the service, but never into the user's own network.
RedirectPolicy public_or_same_origin(const std::string& origin) {
  return [origin](std::string_view target) {
    return origin_of(target) == origin ? Hop::follow : Hop::follow_public;
  };
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool ranks_before(const GalleryHit& a, const GalleryHit& b) {
  if (a.galleryId && b.galleryId) return *a.galleryId > *b.galleryId;
  return a.suffix > b.suffix;
}

int days_in_month(int y, int m) {
  static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : d[m - 1];
}

// 0 = Sunday (Sakamoto's method).
int weekday(int y, int m, int d) {
  static constexpr int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

bool read_number(std::string_view& s, size_t min_digits, size_t max_digits, int& out) {
  size_t n = 0;
  while (n < s.size() && n < max_digits && s[n] >= '0' && s[n] <= '9') ++n;
  if (n < min_digits) return false;
  std::from_chars(s.data(), s.data() + n, out);
  s.remove_prefix(n);
  return true;
}

void skip_space(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

void to_json(Json& j, const GalleryHit& h) {
  j = Json::object();
  j["url"] = h.url;
  j["suffix"] = h.suffix;
  j["galleryId"] = h.galleryId ? Json(*h.galleryId) : Json(nullptr);
  j["address"] = h.address ? Json(*h.address) : Json(nullptr);
  j["deliveredOn"] = h.deliveredOn ? Json(*h.deliveredOn) : Json(nullptr);
}

void to_json(Json& j, const GalleryProbe& p) {
  j = Json::object();
  j["baseUrl"] = p.baseUrl;
  j["hits"] = Json::array();
  for (const auto& h : p.hits) j["hits"].push_back(h);
  j["errored"] = p.errored;
}

std::string gallery_base_url() { return service_base_url(build::gallery_base_url, "LUMENFOLD_GALLERY_BASE"); }

std::string slugify(std::string_view text) {
  std::string slug;
  bool pending = false;
  auto keep = [&](char c) {
    if (pending && !slug.empty()) slug += '-';
    pending = false;
    slug += c;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\'') continue;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      keep(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      keep(ascii_lower(static_cast<char>(c)));
    } else if (text.substr(i, 2) == "\u0130") {  // capital dotted I: "i" and a combining dot
      keep('i');
      pending = true;
      i += 1;
    } else if (text.substr(i, 3) == "\u212A") {  // Kelvin sign: "k"
      keep('k');
      i += 2;
    } else {
      // Every other character lower-cases to something outside ASCII, or is no letter.
      pending = true;
    }
  }
  return slug;
}

std::optional<std::string> extract_between(std::string_view text, std::string_view start, char end) {
  const auto s = text.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  const auto from = s + start.size();
  const auto e = text.find(end, from);
  if (e == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, e - from));
}

std::string html_unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&#39;", "'"}, {"&#039;", "'"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
  };
  std::string out(text);
  for (const auto& [from, to] : kEntities) {
    std::string next;
    size_t p = 0;
    for (size_t q; (q = out.find(from, p)) != std::string::npos; p = q + from.size()) next.append(out, p, q - p) += to;
    next.append(out, p);
    out = std::move(next);
  }
  return out;
}

std::optional<uint64_t> parse_gallery_id(std::string_view page) {
  const auto inner = extract_between(page, "\"galleryId\"", ']');
  if (!inner) return std::nullopt;
  const auto d = inner->find_first_of("0123456789");
  if (d == std::string::npos) return std::nullopt;
  const auto e = inner->find_first_not_of("0123456789", d);
  const std::string_view digits = std::string_view(*inner).substr(d, e == std::string::npos ? std::string::npos : e - d);
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<std::string> parse_address(std::string_view page) {
  const auto content = extract_between(page, "og:title\" content=\"", '"');
  if (!content) return std::nullopt;
  std::string_view title = *content;
  if (const auto bar = title.find(" | "); bar != std::string_view::npos) title = title.substr(0, bar);
  title = trim_space(title);
  if (title.empty()) return std::nullopt;
  return html_unescape(title);
}

std::optional<std::string> rfc2822_date(std::string_view s) {
  for (char c : s)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return std::nullopt;
  static constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  skip_space(s);
  int named_day = -1;
  if (s.size() >= 3 && !(s[0] >= '0' && s[0] <= '9')) {
    const std::string name = ascii_lower(s.substr(0, 3));
    for (int i = 0; i < 7; ++i)
      if (kDays[i] == name) named_day = i;
    if (named_day < 0) return std::nullopt;
    s.remove_prefix(3);
    skip_space(s);
    if (s.empty() || s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
    skip_space(s);
  }
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!read_number(s, 1, 2, day)) return std::nullopt;
  skip_space(s);
  if (s.size() < 3) return std::nullopt;
  const std::string mon = ascii_lower(s.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == mon) month = i + 1;
  if (month == 0) return std::nullopt;
  s.remove_prefix(3);
  skip_space(s);
  const size_t before = s.size();
  if (!read_number(s, 2, 4, year)) return std::nullopt;
  const size_t year_digits = before - s.size();
  if (year_digits == 2) year += year < 50 ? 2000 : 1900;
  else if (year_digits == 3) year += 1900;
  skip_space(s);
  if (!read_number(s, 2, 2, hour) || s.empty() || s.front() != ':') return std::nullopt;
  s.remove_prefix(1);
  if (!read_number(s, 2, 2, minute)) return std::nullopt;
  if (!s.empty() && s.front() == ':') {
    s.remove_prefix(1);
    if (!read_number(s, 2, 2, second)) return std::nullopt;
  }
  skip_space(s);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    s.remove_prefix(1);
    int zone = 0;
    const size_t len = s.size();
    if (!read_number(s, 4, 4, zone) || len - s.size() != 4 || zone % 100 > 59) return std::nullopt;
  } else {
    static constexpr std::string_view kZones[] = {"gmt", "ut", "utc", "z", "est", "edt", "cst",
                                                  "cdt", "mst", "mdt", "pst", "pdt"};
    size_t n = 0;
    while (n < s.size() && ((s[n] >= 'A' && s[n] <= 'Z') || (s[n] >= 'a' && s[n] <= 'z'))) ++n;
    bool known = false;
    for (auto z : kZones) known = known || ascii_lower(s.substr(0, n)) == z;
    if (!known) return std::nullopt;
    s.remove_prefix(n);
  }
  skip_space(s);
  if (!s.empty()) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (named_day >= 0 && named_day != weekday(year, month, day)) return std::nullopt;
  std::string y = std::to_string(year);
  while (y.size() < 4) y.insert(0, "0");
  return y + "-" + two(month) + "-" + two(day);
}

void order_hits(std::vector<GalleryHit>& hits) {
  for (size_t i = 1; i < hits.size(); ++i)
    for (size_t j = i; j > 0 && ranks_before(hits[j], hits[j - 1]); --j) std::swap(hits[j], hits[j - 1]);
}

std::vector<GalleryMeta> fetch_metadata_all(const std::vector<std::string>& page_urls) {
  const ServiceOrigin service = service_origin();
  std::vector<GalleryMeta> metas(page_urls.size());
  if (service.origin.empty()) return metas;
  const auto& client = gallery_client();

  // Only pages on the service are read (the probe builds them there).
  std::vector<size_t> page_index;
  std::vector<FetchRequest> to_read;
  for (size_t i = 0; i < page_urls.size(); ++i) {
    if (origin_of(page_urls[i]) != service.origin) continue;
    page_index.push_back(i);
    to_read.push_back(gallery_request(false, page_urls[i]));
    to_read.back().redirects = same_origin_only(service.origin);
  }
  auto bodies = fetch_all(to_read, &client.share);

  std::vector<FetchRequest> images;
  std::vector<size_t> image_of;
  for (size_t k = 0; k < bodies.size(); ++k) {
    auto& page = bodies[k];
    if (!page || !page->success()) continue;
    GalleryMeta& meta = metas[page_index[k]];
    meta.galleryId = parse_gallery_id(page->body);
    meta.address = parse_address(page->body);
    auto image = extract_between(page->body, "og:image\" content=\"", '"');
    if (!image || image->size() < 4 || image->rfind("http", 0) != 0) continue;
    std::string url = html_unescape(*image);
    // A cover image elsewhere is not looked at: the page would choose what this machine asks for.
    if (origin_of(url) != service.origin) continue;
    images.push_back(gallery_request(true, std::move(url)));
    images.back().redirects = same_origin_only(service.origin);
    image_of.push_back(page_index[k]);
  }
  auto heads = fetch_all(images, &client.share);
  for (size_t k = 0; k < heads.size(); ++k) {
    if (!heads[k] || !heads[k]->success()) continue;
    if (auto lm = heads[k]->header("Last-Modified")) metas[image_of[k]].deliveredOn = rfc2822_date(*lm);
  }
  return metas;
}

GalleryMeta fetch_metadata(const std::string& page_url) { return fetch_metadata_all({page_url}).front(); }

GalleryProbe probe_galleries(const std::string& address) {
  const ServiceOrigin service = service_origin();
  const std::string slug = slugify(address);
  GalleryProbe probe;
  probe.baseUrl = service.root + "/" + slug;
  if (slug.empty()) return probe;
  if (service.origin.empty()) {
    log_error("[gallery] probe failed for " + probe.baseUrl +
              ": the gallery address must be https (plain http only on a loopback host)");
    probe.errored = true;
    return probe;
  }
  const auto& client = gallery_client();

  for (uint32_t wave = 1; wave <= kMaxWaves; ++wave) {
    std::vector<FetchRequest> heads;
    for (uint32_t k = 1; k <= kProbesPerWave; ++k) {
      const uint32_t suffix = kProbesPerWave * (wave - 1) + k;
      heads.push_back(gallery_request(true, suffix == 1 ? probe.baseUrl : probe.baseUrl + "-" + std::to_string(suffix)));
      heads.back().redirects = public_or_same_origin(service.origin);
    }
    std::vector<Result<FetchResponse>> outcomes;
    try {
      outcomes = fetch_all(heads, &client.share);
    } catch (const std::exception& e) {
      log_error(std::string("[gallery] probe task panicked: ") + e.what());
      probe.errored = true;
      break;
    }
    bool last_hit = false;
    for (uint32_t k = 0; k < kProbesPerWave; ++k) {
      const auto& outcome = outcomes[k];
      if (!outcome) {
        log_error("[gallery] probe failed for " + heads[k].url + ": " + outcome.error());
        probe.errored = true;
        continue;
      }
      if (!outcome->success()) continue;
      GalleryHit hit;
      hit.url = heads[k].url;
      hit.suffix = kProbesPerWave * (wave - 1) + k + 1;
      probe.hits.push_back(std::move(hit));
      if (k + 1 == kProbesPerWave) last_hit = true;
    }
    if (!last_hit) break;
  }

  if (probe.hits.size() >= 2) {
    std::vector<std::string> urls;
    for (const auto& h : probe.hits) urls.push_back(h.url);
    try {
      const auto metas = fetch_metadata_all(urls);
      for (size_t i = 0; i < metas.size(); ++i) {
        probe.hits[i].galleryId = metas[i].galleryId;
        probe.hits[i].address = metas[i].address;
        probe.hits[i].deliveredOn = metas[i].deliveredOn;
      }
    } catch (const std::exception&) {
      // Metadata is a nicety: the hits stand without it.
    }
    order_hits(probe.hits);
  }
  return probe;
}

}  // namespace lf::lookups
