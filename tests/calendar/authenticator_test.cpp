// build_hub and the Calendar v3 client against the Google stand-in, in the real start-up
// state; the token commands go through the real dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <thread>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "calendar/calendar_client.hpp"
#include "support/google_standin.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace {

const std::string kScope = "https://www.googleapis.com/auth/calendar.events";
const std::string kRevoked =
    "GOOGLE_AUTH_REVOKED: Google refused to refresh the saved credentials, and this app never signs in through "
    "its OAuth client. A fresh sign-in is required.";

// The text of a token.json with one record for the given scopes, its expiry one hour behind or
// ahead of now. expires_at is an array that starts with year, ordinal and time of day, as
// calendar::Expiry splits them.
std::string token_file(const std::string& refresh, const std::string& access, bool expired,
                       const std::vector<std::string>& scopes = {kScope}) {
  const auto t = std::chrono::system_clock::now() + (expired ? -std::chrono::hours(1) : std::chrono::hours(1));
  const auto e = calendar::Expiry::from(t);
  json rec = {{"scopes", scopes},
              {"token",
               {{"access_token", access},
                {"refresh_token", refresh},
                {"expires_at", {e.year, e.ordinal, e.hour, e.minute, e.second, e.nanosecond, 0, 0, 0}},
                {"id_token", nullptr}}}};
  return json::array({rec}).dump();
}

class Hub : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    ::setenv("LUMENFOLD_GOOGLE_API_BASE", google_.calendar_base().c_str(), 1);
    ::setenv("LUMENFOLD_GOOGLE_BACKOFF_MS", "1", 1);
    char arg0[] = "lumenfold";
    char* argv[] = {arg0, nullptr};
    core_ = assemble_core(1, argv);
  }
  void TearDown() override {
    core_.reset();
    ::unsetenv("LUMENFOLD_GOOGLE_API_BASE");
    ::unsetenv("LUMENFOLD_GOOGLE_BACKOFF_MS");
  }

  std::string cfg() const { return home_ / "cfg/com.lumen.fold"; }
  std::string token_path() const { return cfg() + "/token.json"; }
  // Runs a command through the dispatcher and waits for its answer. dump and parse carry the
  // test's json over into the core's Json type.
  Answer call(const std::string& name, const json& args = json::object()) {
    return call_and_wait(*core_->dispatcher, name, Json::parse(args.dump()));
  }
  // One listing of the primary calendar through a freshly built client.
  Result<Json> list_once() {
    // The hub is new on each call, so a token that a second call has without asking for one was
    // kept by the core, not by the client. An error from building and one from sending come back
    // alike.
    auto hub = calendar::build_hub(core_->app);
    if (!hub) return hub.err();
    return hub->send("GET", "calendars/primary/events");
  }

  TempDir home_;
  GoogleStandin google_;
  std::unique_ptr<Core> core_;
};

// Answers 0 when stat fails, so a missing file fails the comparison with 0600 or 0700.
unsigned mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

// The listing fails yet leaves credentials.json behind, and the empty request list shows that the
// refusal is decided without asking Google.
TEST_F(Hub, WithoutATokenEveryCallIsRevokedAndTheClientFileIsCreated) {
  auto r = list_once();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRevoked);
  // Written from the build's settings in Google's client-secrets layout, owner-only.
  const std::string creds = cfg() + "/credentials.json";
  EXPECT_EQ(mode_of(creds), 0600u);
  EXPECT_EQ(mode_of(cfg()), 0700u);
  const Json file = Json::parse(read_file(creds));
  std::vector<std::string> keys;
  for (auto& [k, v] : file["web"].items()) keys.push_back(k);
  // Vectors compare in order, so this pins the order of the keys in the file and not only their
  // presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "project_id", "auth_uri", "token_uri",
                                            "auth_provider_x509_cert_url", "client_secret", "redirect_uris"}));
  EXPECT_EQ(file["web"]["redirect_uris"], Json::array({"http://localhost"}));
  EXPECT_NE(read_file(creds).find("\n  \"web\": {"), std::string::npos);
  EXPECT_TRUE(google_.requests().empty());
  // The page's view of the same build settings.
  const Answer ids = call("get_google_credentials");
  ASSERT_TRUE(ids.ok) << ids.error;
  EXPECT_EQ(ids.value, Json::array({file["web"]["client_id"], file["web"]["client_secret"]}));
}

// Follows one refresh from the expired file to the saved result, then shows that neither a second
// listing nor a token saved by the page causes another.
TEST_F(Hub, AnExpiredTokenIsRefreshedOnceAndThenServedFromMemory) {
  // The space, ampersand and equals sign would break the form body if they were sent unescaped;
  // the recorded form below must give them back unchanged.
  google_.write_credentials(cfg(), "client id&1", "secret=2");
  write_file(token_path(), token_file("refresh-1", "stale", true));
  auto first = list_once();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["kind"], "calendar#events");

  auto tokens = google_.requests("/token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["form"], json::parse(R"([["client_id","client id&1"],["client_secret","secret=2"],
                                              ["refresh_token","refresh-1"],["grant_type","refresh_token"]])"));
  const json saved = json::parse(read_file(token_path()));
  ASSERT_EQ(saved.size(), 1u);
  const std::string access = saved[0]["token"]["access_token"];
  EXPECT_EQ(access.rfind("ya29.standin-", 0), 0u);
  // Only the access token is replaced; losing the refresh token in this rewrite would end the
  // sign-in at the next expiry.
  EXPECT_EQ(saved[0]["token"]["refresh_token"], "refresh-1");
  EXPECT_EQ(mode_of(token_path()), 0600u);

  auto second = list_once();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(google_.requests("/token").size(), 1u);
  const auto listings = google_.requests("/calendar/v3/calendars/primary/events");
  ASSERT_EQ(listings.size(), 2u);
  for (const auto& l : listings) EXPECT_EQ(l["authorization"], "Bearer " + access);

  // A token saved by the page replaces the cached one at once.
  google_.configure({{"access_tokens", {"from-the-page"}}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "refresh-2"}, {"access", "from-the-page"}}).ok);
  ASSERT_TRUE(list_once());
  EXPECT_EQ(google_.requests().back()["authorization"], "Bearer from-the-page");
  EXPECT_EQ(google_.requests("/token").size(), 1u);
}

// Goes from a refused refresh token to a scope without a record and then to broken client files.
// The token requests are counted throughout: the one for the refused token must stay the only one.
TEST_F(Hub, RefusedRefreshAndDamagedSettingsAnswerTheirTexts) {
  google_.write_credentials(cfg());
  google_.configure({{"refresh_tokens", {"good"}}});
  write_file(token_path(), token_file("bad", "stale", true));
  auto r = list_once();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRevoked);  // invalid_grant: the revoked text unchanged
  EXPECT_EQ(google_.requests("/token").size(), 1u);
  // The failed build stays cached until the tokens change, and Google is not asked again for a
  // refresh token it has refused.
  EXPECT_EQ(list_once().error(), kRevoked);
  EXPECT_EQ(google_.requests("/token").size(), 1u);

  // A record for the events scope does not answer a request for the full calendar scope.
  ASSERT_TRUE(call("save_google_token", {{"refresh", "good"}, {"access", "page-token"}}).ok);
  google_.configure({{"access_tokens", {"page-token"}}});
  auto hub = calendar::build_hub(core_->app);
  ASSERT_TRUE(hub) << hub.error();
  // Here the hub was built and the token is missing only at the request, so the revoked text
  // arrives wrapped; the failed build above gave it bare.
  auto wide = hub->send("GET", "calendars/primary/events", {}, std::nullopt, {"https://www.googleapis.com/auth/calendar"});
  EXPECT_EQ(wide.error(), "Token retrieval failed: " + kRevoked + "\n");

  // A hand-edited client file: used as it is, and refused when it would send tokens in the clear.
  call("logout_google");
  write_file(token_path(), token_file("good", "stale", true));
  write_file(cfg() + "/credentials.json", "{\"web\": ");
  r = list_once();
  EXPECT_EQ(r.error().rfind("Creds error: ", 0), 0u) << r.error();
  // The prefix "Creds error: " is 13 characters long, so a longer text means that a reason follows
  // it.
  EXPECT_GT(r.error().size(), 13u);
  // A raw control character is not allowed in a JSON string, so parsing stops right after the
  // secret. A parser message that quotes what it last read would show the secret, which the check
  // on "supersecret" rules out.
  write_file(cfg() + "/credentials.json", "{\"web\":{\"client_secret\":\"supersecret\x01\"}}");
  r = list_once();
  EXPECT_EQ(r.error().rfind("Creds error: ", 0), 0u) << r.error();
  EXPECT_EQ(r.error().find("supersecret"), std::string::npos) << r.error();
  write_file(cfg() + "/credentials.json",
             R"({"web":{"client_id":"i","client_secret":"s","token_uri":"http://oauth2.example.com/token"}})");
  EXPECT_EQ(list_once().error(), "Creds error: `token_uri` must be an https address (plain http only on a loopback host)");
  // The address is acceptable this time, so the missing secret is what gets reported.
  write_file(cfg() + "/credentials.json", R"({"web":{"client_id":"i","token_uri":"https://oauth2.example.com/token"}})");
  EXPECT_EQ(list_once().error(), "Creds error: missing field `client_secret`");
  EXPECT_EQ(google_.requests("/token").size(), 1u);
}

// The page renews through the core: the client of credentials.json, edited by hand here, is the
// only one ever sent, and only Google's refusal of the refresh token ends the sign-in.
TEST_F(Hub, ThePagesRefreshUsesTheCoresClientAndOnlyARefusedGrantEndsTheSignIn) {
  google_.write_credentials(cfg(), "edited-client", "edited-secret");
  google_.configure({{"clients", {{"edited-client", "edited-secret"}}}, {"refresh_tokens", {"r"}}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", "stale"}}).ok);
  const Answer build = call("get_google_credentials");
  ASSERT_TRUE(build.ok);
  // If both clients had the same id, the checks on which one was sent would prove nothing.
  ASSERT_NE(build.value[0], "edited-client");  // the build's client, which the stand-in refuses

  const Answer renewed = call("refresh_google_token");
  ASSERT_TRUE(renewed.ok) << renewed.error;
  auto tokens = google_.requests("/token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["form"][0], json::array({"client_id", "edited-client"}));
  json saved = json::parse(read_file(token_path()));
  const std::string access = saved[0]["token"]["access_token"];
  EXPECT_EQ(access.rfind("ya29.standin-", 0), 0u);
  EXPECT_EQ(saved[0]["token"]["refresh_token"], "r");
  // The calendar commands take the renewed token without asking again.
  ASSERT_TRUE(list_once());
  EXPECT_EQ(google_.requests().back()["authorization"], "Bearer " + access);
  EXPECT_EQ(google_.requests("/token").size(), 1u);

  struct Case {
    const char* what;
    json config;
    bool signed_out;
  };
  // The revoked token comes last because it ends the sign-in, and the two client cases need the
  // saved tokens. Its entry also restores the right client, so the refresh token is the only thing
  // left to refuse.
  const std::vector<Case> cases = {
      {"a client Google no longer knows", {{"clients", {{"another-client", "x"}}}}, false},
      {"a wrong client secret", {{"clients", {{"edited-client", "changed"}}}}, false},
      {"a refresh token Google revoked", {{"clients", {{"edited-client", "edited-secret"}}}, {"refresh_tokens", {"other"}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    google_.configure(c.config);
    const Answer r = call("refresh_google_token");
    ASSERT_FALSE(r.ok);
    if (c.signed_out) {
      EXPECT_EQ(r.error, kRevoked);
    } else {
      EXPECT_EQ(r.error, "Google refused this app's client settings (credentials.json): invalid_client");
      // the saved sign-in and its access token are kept, and the listing still runs on it
      EXPECT_TRUE(call("check_token_exists").value.get<bool>());
      saved = json::parse(read_file(token_path()));
      EXPECT_EQ(saved[0]["token"]["access_token"], access);
      EXPECT_EQ(saved[0]["token"]["refresh_token"], "r");
      EXPECT_TRUE(list_once());
    }
  }
  // The form is a list of pairs, and [0][1] is the value of the first, client_id. The loop covers
  // the failed renewals as well as the one that succeeded.
  for (const auto& t : google_.requests("/token")) EXPECT_NE(t["form"][0][1], build.value[0]);
}

// Takes events through creation, paging, change and deletion with one hub, then checks the texts
// of refusals and of a lasting outage.
TEST_F(Hub, CalendarRequestsAndRefusals) {
  google_.write_credentials(cfg());
  google_.configure({{"access_tokens", {"good"}}, {"events", {{"primary", json::array()}}}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", "good"}}).ok);
  auto hub = calendar::build_hub(core_->app);
  ASSERT_TRUE(hub) << hub.error();
  for (int i = 0; i < 3; ++i) {
    const std::string day = "2026-12-1" + std::to_string(i);
    auto made = hub->send("POST", "calendars/primary/events", {}, Json{{"summary", "OPEN " + std::to_string(i)},
                                                                       {"start", {{"dateTime", day + "T10:00:00Z"}}},
                                                                       {"end", {{"dateTime", day + "T11:00:00Z"}}}});
    ASSERT_TRUE(made) << made.error();
  }
  // "open" must find "OPEN 0" to "OPEN 2", so the search ignores case; of the three matches, two
  // fit on the page.
  auto page = hub->send("GET", "calendars/primary/events", {{"maxResults", "2"}, {"q", "open"}});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["items"].size(), 2u);
  auto rest = hub->send("GET", "calendars/primary/events", {{"maxResults", "2"}, {"pageToken", (*page)["nextPageToken"].get<std::string>()}});
  ASSERT_TRUE(rest);
  // Three events less the two already listed leave one, and a last page names no next one.
  ASSERT_EQ((*rest)["items"].size(), 1u);
  EXPECT_FALSE(rest->contains("nextPageToken"));
  const std::string id = (*rest)["items"][0]["id"];
  // The id becomes a single segment of the path, where a slash, for one, would split it if it were
  // not encoded.
  const std::string path = "calendars/primary/events/" + calendar::CalendarClient::path_segment(id);
  EXPECT_EQ(hub->send("PATCH", path, {}, Json{{"description", "d"}}).value()["description"], "d");
  EXPECT_EQ(hub->send("DELETE", path).value(), nullptr);
  EXPECT_EQ(hub->send("GET", path).value()["status"], "cancelled");  // Google still answers a deleted event
  // Google's message of a refusal, not its whole answer.
  EXPECT_EQ(hub->send("DELETE", path).error(), "Google refused the request: Resource has been deleted\n");
  auto gone = hub->send("GET", "calendars/primary/events/neverthere");
  EXPECT_EQ(gone.error(), "Google refused the request: Not Found\n");
  // A caller can tell a missing event by the error's kind, without reading the text.
  EXPECT_TRUE(gone.is(ErrKind::not_found));

  // Down on every try: the last answer, said to be the last of five.
  const json down = {{"method", "GET"}, {"status", 502}, {"body", "upstream \"down\""}};
  // Five entries, one for each try; with fewer, a later try would get a normal answer and the call
  // would succeed.
  google_.configure({{"fail", {down, down, down, down, down}}});
  EXPECT_EQ(hub->send("GET", "calendars/primary/events").error(),
            "Google is limiting requests or unavailable just now, and still was after 5 tries: "
            "Http status indicates failure: Response { status: 502, body: \"upstream \\\"down\\\"\" }\n");
  EXPECT_EQ(google_.requests().back()["query"], json::array());
}

TEST_F(Hub, AHangingTokenRequestIsAbandonedAfterTwentySeconds) {
  google_.write_credentials(cfg());
  google_.configure({{"token_delay", 25}});
  write_file(token_path(), token_file("r", "stale", true));
  const std::string before = read_file(token_path());
  auto r = list_once();
  EXPECT_EQ(r.error(), "Timed out getting a Google access token after 20s");
  EXPECT_EQ(read_file(token_path()), before);
}

// The token in the file has an hour left, so only Google's refusal, and not the clock, can cause
// the renewal.
TEST_F(Hub, AnAccessTokenGoogleRevokesWhileItIsHeldIsRenewedOnce) {
  google_.write_credentials(cfg());
  google_.configure({{"access_tokens", {"held"}}});
  write_file(token_path(), token_file("r", "held", false));
  ASSERT_TRUE(list_once());
  EXPECT_TRUE(google_.requests("/token").empty());
  google_.configure({{"revoked", {"held"}}});
  auto again = list_once();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(google_.requests("/token").size(), 1u);
  EXPECT_NE(google_.requests().back()["authorization"], "Bearer held");
}

TEST_F(Hub, CallsThatMeetAnExpiringTokenShareOneRefresh) {
  google_.write_credentials(cfg());
  // One second keeps the first refresh open long enough for the other two calls to join it; with
  // an instant answer they might run one after another.
  google_.configure({{"token_delay", 1}});
  write_file(token_path(), token_file("r", "stale", true));
  // Two listings and the page's own renewal at once, as one action on the page starts them.
  auto a = std::async(std::launch::async, [this] { return list_once(); });
  auto b = std::async(std::launch::async, [this] { return list_once(); });
  auto c = std::async(std::launch::async, [this] { return call("refresh_google_token"); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_TRUE(c.get().ok);
  EXPECT_EQ(google_.requests("/token").size(), 1u);
  // A renewal asked for later is a new one.
  EXPECT_TRUE(call("refresh_google_token").ok);
  EXPECT_EQ(google_.requests("/token").size(), 2u);
}

TEST_F(Hub, LogoutDuringASlowRefreshWins) {
  google_.write_credentials(cfg());
  google_.configure({{"token_delay", 3}});
  write_file(token_path(), token_file("r", "stale", true));
  auto running = std::async(std::launch::async, [this] { return list_once(); });
  while (google_.requests("/token").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto out = call("logout_google");
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(running.get());  // the call in flight still ends with its token
  // A refresh that saved its result after the logout would leave one of these two files behind.
  EXPECT_FALSE(exists(token_path()));
  EXPECT_FALSE(exists(token_path() + ".tmp"));
  EXPECT_EQ(list_once().error(), kRevoked);  // the old session does not come back from memory
  // One request in all: the last listing failed without trying to refresh.
  EXPECT_EQ(google_.requests("/token").size(), 1u);
}
