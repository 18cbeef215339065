// The loopback stream server, spoken to with real HTTP requests through libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "app/app_config.hpp"
#include "context/runtime.hpp"
#include "media/video_server.hpp"
#include "support/test_support.hpp"

namespace lf::test {
namespace {

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-cased names
  std::string body;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class VideoServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = new Runtime(2, 2);
    auto s = media::start_server(*runtime_, {"lumenfold://localhost"});
    ASSERT_TRUE(s) << s.error();
    server_ = *s;
    dir_ = new TempDir();
    std::string data;
    for (int i = 0; i < 1000; ++i) data += static_cast<char>('A' + i % 26);
    write_file(*dir_ / "clip.MP4", data);
    write_file(*dir_ / "a b#&+é.mov", data);
    write_file(*dir_ / "IMG_1.jpg", "jpeg");
    write_file(*dir_ / "notes.txt", "secret notes");
    std::filesystem::create_directory(*dir_ / "folder.mp4");
    std::filesystem::create_symlink(*dir_ / "notes.txt", *dir_ / "notes-link.mp4");
    std::filesystem::create_symlink(*dir_ / "clip.MP4", *dir_ / "clip-link.txt");
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete runtime_;
  }

  static std::string base() { return "http://127.0.0.1:" + std::to_string(server_.port); }
  static std::string url_for(const std::string& encoded_path, bool with_token = true) {
    return base() + "/stream?path=" + encoded_path + (with_token ? "&token=" + server_.token : "");
  }
  static std::string enc(const std::string& raw) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
      else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }

  // One request on its own connection, with extra header lines; HEAD asks for no body. A
  // request that gets no answer within a few seconds fails the test rather than hanging it.
  static Reply get(const std::string& url, const std::vector<std::string>& headers = {},
                   const std::string& method = "GET") {
    Reply out;
    CURL* c = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* to) {
      static_cast<Reply*>(to)->body.append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, +[](char* p, size_t s, size_t n, void* to) {
      std::string line(p, s * n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        const auto value = line.find_first_not_of(' ', colon + 1);
        static_cast<Reply*>(to)->headers[lower(line.substr(0, colon))] =
            value == std::string::npos ? "" : line.substr(value);
      }
      return s * n;
    });
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<int>(status);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) ADD_FAILURE() << method << " " << url << ": " << curl_easy_strerror(rc);
    return out;
  }

  static Runtime* runtime_;
  static media::StreamServer server_;
  static TempDir* dir_;
};
Runtime* VideoServerTest::runtime_ = nullptr;
media::StreamServer VideoServerTest::server_;
TempDir* VideoServerTest::dir_ = nullptr;

TEST_F(VideoServerTest, ServesRangesOfAVideo) {
  const std::string clip = enc(*dir_ / "clip.MP4");
  auto whole = get(url_for(clip));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 1000u);
  EXPECT_EQ(whole.headers["content-type"], "video/mp4");
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
  EXPECT_EQ(whole.headers["content-length"], "1000");
  EXPECT_FALSE(whole.headers["last-modified"].empty());

  auto part = get(url_for(clip), {"Range: bytes=100-199"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.headers["content-range"], "bytes 100-199/1000");
  EXPECT_EQ(part.body, whole.body.substr(100, 100));

  auto open_end = get(url_for(clip), {"Range: bytes=0-"});
  EXPECT_EQ(open_end.status, 206);
  EXPECT_EQ(open_end.body.size(), 1000u);
  auto suffix = get(url_for(clip), {"Range: bytes=-10"});
  EXPECT_EQ(suffix.headers["content-range"], "bytes 990-999/1000");

  for (const char* bad : {"bytes=1000-", "bytes=0-9,20-29", "bytes=50-10"}) {
    auto r = get(url_for(clip), {std::string("Range: ") + bad});
    EXPECT_EQ(r.status, 416) << bad;
    EXPECT_EQ(r.headers["content-range"], "bytes */1000") << bad;
  }

  auto head = get(url_for(clip), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1000");
  EXPECT_TRUE(head.body.empty());

  auto cond = get(url_for(clip), {"If-Modified-Since: " + whole.headers["last-modified"]});
  EXPECT_EQ(cond.status, 304);
  auto pre = get(url_for(clip), {"If-Unmodified-Since: Thu, 01 Jan 1970 00:00:00 GMT"});
  EXPECT_EQ(pre.status, 412);
}

TEST_F(VideoServerTest, DecodesThePathLikeAForm) {
  auto r = get(url_for(enc(*dir_ / "a b#&+é.mov")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "video/quicktime");
  // An unencoded "+" is a space: "a+b..." names "a b...".
  std::string plus = enc(*dir_ / "a b#&+é.mov");
  plus.replace(plus.find("a%20b"), 5, "a+b");
  EXPECT_EQ(get(url_for(plus)).status, 200);
  // A link named like a text file but leading to a video is judged by what it leads to.
  EXPECT_EQ(get(url_for(enc(*dir_ / "clip-link.txt"))).status, 200);
}

TEST_F(VideoServerTest, RefusesWithNotFound) {
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::string> headers;
    int status;
    std::string method = "GET";
  };
  const std::string clip = enc(*dir_ / "clip.MP4");
  const std::vector<Case> cases = {
      {"an image", url_for(enc(*dir_ / "IMG_1.jpg")), {}, 404},
      {"a text file", url_for(enc(*dir_ / "notes.txt")), {}, 404},
      {"a link to a text file named .mp4", url_for(enc(*dir_ / "notes-link.mp4")), {}, 404},
      {"a folder named .mp4", url_for(enc(*dir_ / "folder.mp4")), {}, 404},
      {"a missing file", url_for(enc(*dir_ / "gone.mp4")), {}, 404},
      {"a NUL in the path", url_for(clip + "%00.mp4"), {}, 404},
      {"a NUL before a video name", url_for(enc(*dir_ / "notes.txt") + "%00x.mp4"), {}, 404},
      {"no token", url_for(clip, false), {}, 404},
      {"a wrong token", url_for(clip, false) + "&token=" + std::string(32, '0'), {}, 404},
      {"a wrong Host", url_for(clip), {"Host: localhost:" + std::to_string(server_.port)}, 404},
      {"a foreign Host", url_for(clip), {"Host: evil.example"}, 404},
      {"another route", base() + "/other", {}, 404},
      {"no path", base() + "/stream?token=" + server_.token, {}, 400},
      {"a POST", url_for(clip), {}, 405, "POST"},
  };
  for (const auto& c : cases) {
    auto r = get(c.url, c.headers, c.method);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 404) {
      EXPECT_TRUE(r.body.empty()) << c.what;
    }
  }
}

TEST_F(VideoServerTest, GrantsCrossOriginReadsOnlyToTheAppsOwnOrigin) {
  const std::string clip = url_for(enc(*dir_ / "clip.MP4"));
  auto own = get(clip, {"Origin: lumenfold://localhost"});
  EXPECT_EQ(own.headers["access-control-allow-origin"], "lumenfold://localhost");
  EXPECT_EQ(own.headers["vary"], "Origin");
  auto other = get(clip, {"Origin: http://evil.example"});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(get(clip).headers.count("access-control-allow-origin"), 0u);

  auto ok = get(clip, {"Access-Control-Request-Method: GET", "Origin: lumenfold://localhost"}, "OPTIONS");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers["access-control-allow-origin"], "lumenfold://localhost");
  EXPECT_EQ(ok.headers["access-control-allow-methods"], "*");
  auto no = get(clip, {"Access-Control-Request-Method: GET", "Origin: http://evil.example"}, "OPTIONS");
  EXPECT_EQ(no.status, 200);
  EXPECT_EQ(no.headers.count("access-control-allow-origin"), 0u);
}

TEST_F(VideoServerTest, EachLaunchHasItsOwnPortAndToken) {
  auto other = media::start_server(*runtime_, {});
  ASSERT_TRUE(other);
  EXPECT_NE(other->port, server_.port);
  EXPECT_NE(other->token, server_.token);
  EXPECT_EQ(other->token.size(), 32u);
  // The other server does not accept this server's token.
  auto r = get("http://127.0.0.1:" + std::to_string(other->port) + "/stream?path=" + enc(*dir_ / "clip.MP4") +
               "&token=" + server_.token);
  EXPECT_EQ(r.status, 404);
}

TEST_F(VideoServerTest, KeepsConnectionsAliveAndSurvivesClientsThatLeave) {
  // A client that stops reading and goes away in the middle of a large body ends only its own
  // connection.
  const std::string big = *dir_ / "big.mkv";
  {
    std::string chunk(1 << 20, 'x');
    std::string data;
    for (int i = 0; i < 32; ++i) data += chunk;
    write_file(big, data);
  }
  // libcurl reads at 1 MiB/s and gives up after half a second, mid-body.
  {
    CURL* c = curl_easy_init();
    const std::string url = url_for(enc(big));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(1 << 20));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 500L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    EXPECT_EQ(curl_easy_perform(c), CURLE_OPERATION_TIMEDOUT);
    curl_easy_cleanup(c);
  }
  // Two requests through one handle travel on one connection.
  {
    CURL* c = curl_easy_init();
    const std::string url = url_for(enc(*dir_ / "clip.MP4"));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    std::vector<long> connects;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
      long n = -1;
      curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &n);
      connects.push_back(n);
    }
    EXPECT_EQ(connects, (std::vector<long>{1, 0}));
    curl_easy_cleanup(c);
  }
  auto after = get(url_for(enc(big)), {"Range: bytes=33554400-"});
  EXPECT_EQ(after.status, 206);
  EXPECT_EQ(after.body, std::string(32, 'x'));
  EXPECT_EQ(after.headers["content-type"], "video/x-matroska");
}

// A connection whose reads give up after a few seconds, so a server that never answers fails
// the test instead of hanging it.
int connect_to(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval bound{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

TEST_F(VideoServerTest, IdleConnectionsDoNotHoldOffOthers) {
  // A player keeps connections open between requests; each holds its own thread, so a
  // dozen idle ones (some half-way through a request head) leave the next client served.
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) {
    const int s = connect_to(server_.port);
    ASSERT_GE(s, 0);
    if (i % 2) {
      const std::string part = "GET /stream?path=x HTTP/1.1\r\nHost: 127.0.0.1";
      ASSERT_EQ(::send(s, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    }
    idle.push_back(s);
  }
  auto r = get(url_for(enc(*dir_ / "clip.MP4")), {"Range: bytes=0-9"});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "ABCDEFGHIJ");
  for (int s : idle) ::close(s);
}

// Whether this process holds a listening TCP socket on `port`. A connect would not tell: once our
// listener is gone another test's server may take the port, or a connect to a port of the
// ephemeral range can meet itself.
bool listening_here(uint16_t port) {
  std::set<std::string> ours;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
  }
  std::istringstream table(read_file("/proc/self/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
        ours.count(inode))
      return true;
  }
  return false;
}

TEST(VideoServerLifetime, StopsWithItsRuntime) {
  uint16_t port = 0;
  int open_conn = -1;
  {
    Runtime rt(1, 1);
    auto s = media::start_server(rt, {});
    ASSERT_TRUE(s) << s.error();
    port = s->port;
    open_conn = connect_to(port);  // a connection still open when the runtime goes
    ASSERT_GE(open_conn, 0);
    ASSERT_TRUE(listening_here(port));
    // Let a thread take it, so the stop must end a connection being served.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  char c;
  // The server closed it: an orderly close once a thread took it, a reset when a busy machine
  // left it in the accept queue until the listener went.
  const ssize_t got = ::recv(open_conn, &c, 1, 0);
  const int why = errno;
  EXPECT_TRUE(got == 0 || (got < 0 && why == ECONNRESET)) << got << " " << std::strerror(why);
  ::close(open_conn);
  EXPECT_FALSE(listening_here(port));  // and no longer listens
}

TEST(VideoServerPortCommand, AnswersTheBarePort) {
  auto r = invoke({"get_video_server_port", "{}"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  const int port = std::atoi(lines[0].c_str());
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
}

}  // namespace
}  // namespace lf::test
