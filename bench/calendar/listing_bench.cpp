// The calendar listing against the local Google stand-in: 2,500 events over 10 pages.
// Prints the core's whole listing beside curl fetching the same 10 pages with the same headers
// over one kept connection (one curl process), the core's own transfers of those pages alone,
// and the cost of mapping the records alone.
//   cmake --build build --target calendar_bench && build/calendar_bench [runs] [answer-file]
// With an answer file the listing's text is written there, to compare answers across builds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "calendar/calendar_client.hpp"
#include "calendar/calendar_ops.hpp"
#include "calendar/google_http.hpp"
#include "support/google_standin.hpp"
#include "support/test_support.hpp"

using namespace lf;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 10, kPerPage = 250;

// The modulo tests vary the services text by event number: 12 gets Drone Aerials, Floor Plan,
// Matterport and plain Twilight, while 0 gets Digital Twilight as its last one. The text depends
// on i alone, so answers can be compared between builds.
std::string description(int i) {
  std::string d =
      "<b>Appointment Instructions:</b> Lockbox on the side door, code 4471. Please remove shoes.<br>"
      "<b>Property:</b> " + std::to_string(100 + i) + " Lakeview Dr, Austin TX 78701<br>Sq Ft: 2,450<br>"
      "Scheduler: Jane Doe<br>---<br><b>Services:</b> Photos 25, ";
  d += i % 3 == 0 ? "Drone Aerials, " : "";
  d += i % 4 == 0 ? "Floor Plan, Matterport, " : "";
  d += i % 5 == 0 ? "Digital Twilight, " : "Twilight, ";
  d += "Zillow 3D %<br>Billing: QER: none<br>REQ: 2231<br>Client Profile:<br>Name: Morgan Realty<br>"
       "Company: Morgan Realty Group<br>Phone: 512-555-0100<br><br><b>PHOTOG ONLY</b><br>Main Level:<br>"
       "Kitchen:<br>Master Bedroom:<br>FO notes:<br>_____<br>Processing instructions: <b> *ProcReq none*</b><br>";
  return d;
}

Json event(int i) {
  char start[40], end[40];
  // Ten events fall on each day, at 8:00 to 17:00, and months are cut to 28 days so that no date
  // is invalid. Event 285 has day 28 and slot 5, giving 2025-04-01T13:00; the last, 2499, lands on
  // 2025-11-26, inside the range listed below.
  const int day = i / 10, slot = i % 10;
  std::snprintf(start, sizeof start, "2025-%02d-%02dT%02d:00:00-05:00", 3 + day / 28, 1 + day % 28, 8 + slot);
  std::snprintf(end, sizeof end, "2025-%02d-%02dT%02d:30:00-05:00", 3 + day / 28, 1 + day % 28, 8 + slot);
  Json e = {{"kind", "calendar#event"},
            {"etag", "\"3412345678901234\""},
            {"id", "evt" + std::to_string(i) + "q8s0abcdef"},
            {"status", "confirmed"},
            {"htmlLink", "https://www.google.com/calendar/event?eid=ZXZ0" + std::to_string(i)},
            {"created", "2025-01-02T10:00:00.000Z"},
            {"updated", "2025-01-03T11:00:00.000Z"},
            {"summary", (i % 7 == 0 ? "SDR " : "") + std::to_string(1000 + i) + " - Lakeview Dr - Morgan Realty"},
            {"description", description(i)},
            {"location", std::to_string(100 + i) + " Lakeview Dr, Austin, TX 78701, USA"},
            {"creator", {{"email", "booking@example.com"}}},
            {"organizer", {{"email", "photographer@example.com"}, {"self", true}}},
            {"start", {{"dateTime", start}, {"timeZone", "America/Chicago"}}},
            {"end", {{"dateTime", end}, {"timeZone", "America/Chicago"}}},
            {"iCalUID", "evt" + std::to_string(i) + "@google.com"},
            {"sequence", 0},
            {"reminders", {{"useDefault", true}}},
            {"eventType", "default"}};
  // Every ninth event names a series, and each series id occurs once: event 18 belongs to series2.
  if (i % 9 == 0) e["recurringEventId"] = "series" + std::to_string(i / 9);
  return e;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so the caller's samples keep their run order. The vector must not be empty; an
// even count gives the upper of the two middle values, index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 in atoi and is then raised to 1, so the medians have at
  // least one sample.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  test::TempDir home;
  test::GoogleStandin google;
  ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  ::setenv("LUMENFOLD_GOOGLE_API_BASE", google.calendar_base().c_str(), 1);
  char arg0[] = "lumenfold";
  char* av[] = {arg0, nullptr};
  auto core = assemble_core(1, av);
  google.write_credentials(home / "cfg/com.lumen.fold");

  // One pre-rendered page per token, so the stand-in only writes bytes.
  Json pages = Json::object();
  std::vector<Json> all;
  size_t bytes = 0;
  for (int p = 0; p < kPages; ++p) {
    Json page = {{"kind", "calendar#events"}, {"summary", "primary"}, {"timeZone", "America/Chicago"},
                 {"items", Json::array()}};
    for (int i = 0; i < kPerPage; ++i) {
      // Numbering runs on across pages: item 7 of page 3 is event 757. The record is kept in all
      // as well as in the page, for timing the mapping without any JSON parsing.
      all.push_back(event(p * kPerPage + i));
      page["items"].push_back(all.back());
    }
    // Page p names page p + 1 as its successor, and page 9 names none, which ends the listing.
    if (p + 1 < kPages) page["nextPageToken"] = "page" + std::to_string(p + 1);
    const std::string text = page.dump();
    bytes += text.size();
    pages[p == 0 ? "" : "page" + std::to_string(p)] = text;
  }
  // The access token here must match the one saved next and the one in curl's header. Each page is
  // passed as a string holding already encoded JSON.
  google.configure(nlohmann::json::parse(Json{{"access_tokens", {"good"}}, {"pages", pages}}.dump()));
  if (!call_and_wait(*core->dispatcher, "save_google_token", Json{{"refresh", "r"}, {"access", "good"}}).ok) return 1;
  auto hub = calendar::build_hub(core->app);
  if (!hub) {
    std::fprintf(stderr, "build_hub: %s\n", hub.error().c_str());
    return 1;
  }

  // The same requests curl makes: the listing's query on every page.
  auto first = calendar::list_events_json(*hub, "2025-03-01", "2025-12-31");
  if (!first) {
    std::fprintf(stderr, "listing: %s\n", first.error().c_str());
    return 1;
  }
  if (argc > 2) {
    FILE* f = std::fopen(argv[2], "wb");
    // The result of fclose counts too, because buffered bytes may fail to reach the disk only at
    // that point.
    if (!f || std::fwrite(first->data(), 1, first->size(), f) != first->size() || std::fclose(f) != 0) return 1;
  }
  // The bounds are Chicago midnights in UTC: 1 March starts at 06:00Z, and 31 December ends at
  // 05:59:59Z on 1 January.
  const std::string query = "timeMin=2025-03-01T06%3A00%3A00Z&timeMax=2026-01-01T05%3A59%3A59Z&singleEvents=true&orderBy=startTime";
  const std::vector<std::string> headers = {"Authorization: Bearer good", "Accept: application/json"};
  // The doubled backslash leaves the newline escape for curl to expand, so each transfer prints
  // its time on a line of its own.
  std::vector<std::string> curl = {"/usr/bin/curl", "-s", "-w", "%{time_total}\\n"};
  for (const auto& h : headers) {
    curl.push_back("-H");
    curl.push_back(h);
  }
  std::vector<std::string> urls;
  for (int p = 0; p < kPages; ++p) {
    urls.push_back(google.url("/calendar/v3/calendars/primary/events?") + query);
    if (p > 0) urls.back() += "&pageToken=page" + std::to_string(p);
    // Each URL needs its own -o; without it the page body would go to stdout among the times.
    curl.push_back("-o");
    curl.push_back("/dev/null");
    curl.push_back(urls.back());
  }
  // The core's transport alone: the listing's libcurl client, a fresh one per run as the listing's is.
  auto transfers = [&]() -> bool {
    // One client serves the whole loop, so the pages can share its connection.
    calendar::HttpClient http;
    for (const auto& url : urls) {
      auto res = http.send({"GET", url, headers, std::nullopt});
      // A body under 1,000 bytes cannot be a page of 250 events, so it counts as a failure.
      if (!res || res->status != 200 || res->body.size() < 1000) return false;
    }
    return true;
  };

  std::vector<double> core_ms, curl_wall_ms, curl_xfer_ms, xfer_ms, map_ms;
  for (int r = 0; r < runs; ++r) {
    // A new client per run, as every listing command builds one: its connection is new too.
    auto fresh = calendar::build_hub(core->app);
    // The hub is built before the clock starts, so its cost stays out of core_ms.
    if (!fresh) return 1;
    // The core and curl take turns at going first.
    for (int k = 0; k < 2; ++k) {
      // In run 0 the core goes at k = 0 and curl at k = 1; in run 1 the test is false first, so
      // curl leads.
      if ((k == 0) == (r % 2 == 0)) {
        auto t0 = Clock::now();
        auto listed = calendar::list_events_json(*fresh, "2025-03-01", "2025-12-31");
        core_ms.push_back(ms(Clock::now() - t0));
        if (!listed || *listed != *first) return 1;
        continue;
      }
      auto t0 = Clock::now();
      auto run = test::run_program(curl);
      curl_wall_ms.push_back(ms(Clock::now() - t0));
      if (run.status != 0) {
        std::fprintf(stderr, "curl failed: %s\n", run.err.c_str());
        return 1;
      }
      double sum = 0;
      // curl reports seconds, so a line of 0.004 adds 4 ms.
      for (const auto& line : run.lines()) sum += std::atof(line.c_str()) * 1000;
      curl_xfer_ms.push_back(sum);
    }

    auto t0 = Clock::now();
    if (!transfers()) return 1;
    xfer_ms.push_back(ms(Clock::now() - t0));

    t0 = Clock::now();
    auto mapped = calendar::map_events(all, false);
    map_ms.push_back(ms(Clock::now() - t0));
    // The count check comes after the clock stops and catches any dropped record.
    if (!mapped || mapped->size() != all.size()) return 1;
  }
  // Each median is taken on its own, so the printed ratios are ratios of medians, not medians of
  // per-run ratios.
  const double c = median(core_ms), w = median(curl_wall_ms), x = median(curl_xfer_ms), t = median(xfer_ms),
               m = median(map_ms);
  std::fprintf(stderr, "\n%d events, %d pages, %.1f MB of page text, median of %d runs\n", kPages * kPerPage, kPages,
               bytes / 1e6, runs);
  std::fprintf(stderr, "core listing, in process: 10 requests on a new connection, parse, map, encode:\n"
                       "                                              %8.2f ms\n", c);
  // Like with like: curl's own transfer times hold no process start or exit, as the core's
  // in-process figure holds none; the whole-process ratio moves with the load alone.
  std::fprintf(stderr, "curl's own transfer times, summed (no process start or exit):\n"
                       "                                              %8.2f ms   core/curl = %.2f (like with like)\n", x, c / x);
  std::fprintf(stderr, "curl, whole process (start, connect, 10 requests, exit), same headers:\n"
                       "                                              %8.2f ms   core/curl = %.2f (curl's start and exit included)\n", w, c / w);
  std::fprintf(stderr, "core's transfers alone (same client, new connection, bodies kept, not parsed):\n"
                       "                                              %8.2f ms   core/this = %.2f\n", t, c / t);
  std::fprintf(stderr, "mapping %zu records alone:                  %8.2f ms\n", all.size(), m);
  // Starts at zero so that a failed getloadavg prints 0.0.
  double load[1] = {0};
  (void)getloadavg(load, 1);
  std::fprintf(stderr, "load average %.1f\n", load[0]);
  return 0;
}
