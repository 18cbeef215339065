// Serving the embedded UI: lookups and fallbacks, content types, nonces and the policy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "app/app_config.hpp"
#include "shell/embedded_assets.hpp"
#include "support/test_support.hpp"

namespace lf::test {
namespace {

using shell::embedded_files;
using shell::serve_embedded;

// Gathers matching keys in table order, so the tests need not spell out the names of scripts and
// styles. Taking element 0 of the result requires at least one match.
std::vector<std::string> keys_ending(const std::string& suffix) {
  std::vector<std::string> out;
  const auto& t = embedded_files();
  for (size_t i = 0; i < t.count; ++i)
    if (t.files[i].key.ends_with(suffix)) out.emplace_back(t.files[i].key);
  return out;
}

TEST(EmbeddedAssets, FindsFilesByKeyAndFallsBackToThePage) {
  const auto scripts = keys_ending(".js");
  const auto styles = keys_ending(".css");
  // These must stop the test rather than just record a failure, because the case table below takes
  // element 0 of both lists.
  ASSERT_FALSE(scripts.empty());
  ASSERT_FALSE(styles.empty());
  struct Case {
    std::string path, key, type;
  };
  // A path that matches no key is answered with the page, which lets the UI's own routes such as
  // /calendar/week/3 load directly. Percent escapes are decoded before the lookup, so %2D finds
  // the hyphen in page-icon.svg.
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/calendar", "/index.html", "text/html"},
      {"/calendar/week/3", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/page-icon.svg", "/page-icon.svg", "image/svg+xml"},
      {"/page%2Dicon.svg", "/page-icon.svg", "image/svg+xml"},
      {scripts[0], scripts[0], "text/javascript"},
      {styles[0], styles[0], "text/css"},
      {"/PAGE-ICON.SVG", "/index.html", "text/html"},  // keys are exact
      {"/%ff%fe", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto f = serve_embedded(embedded_files(), c.path, configured_csp());
    ASSERT_TRUE(f) << c.path;
    // The result carries the key that was served, not the path asked for, so a fallback is visible
    // as /index.html.
    EXPECT_EQ(f->key, c.key) << c.path;
    EXPECT_EQ(f->content_type, c.type) << c.path;
    // Only the page comes with a policy; for scripts, styles and images the field stays empty.
    EXPECT_EQ(f->csp.empty(), c.type != "text/html") << c.path;
  }
  EXPECT_EQ(shell::content_type_for("/assets/x.jpg"), "image/jpeg");
}

TEST(EmbeddedAssets, ServesTheDecompressedBuildOutput) {
  const std::string dist = std::string(LF_BINARY_DIR) + "/web-dist";
  // The page itself is not compared here, since its body changes with the nonce on each load. Keys
  // begin with a slash, so they can be appended to the folder as they are.
  for (const auto& key : {keys_ending(".js")[0], keys_ending(".css")[0], std::string("/page-icon.svg")}) {
    auto f = serve_embedded(embedded_files(), key, configured_csp());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->body, read_file(dist + key)) << key;
  }
}

TEST(EmbeddedAssets, EveryPageLoadGetsFreshNoncesAndTheExtendedPolicy) {
  auto a = serve_embedded(embedded_files(), "/", configured_csp());
  auto b = serve_embedded(embedded_files(), "/", configured_csp());
  ASSERT_TRUE(a && b);
  const std::regex nonce_attr("<style nonce=\"([0-9]+)\">");
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(a->body, ma, nonce_attr));
  ASSERT_TRUE(std::regex_search(b->body, mb, nonce_attr));
  // The page is built anew for each request; a nonce that repeated would no longer tie a style
  // element to one response.
  EXPECT_NE(ma[1].str(), mb[1].str());
  EXPECT_EQ(a->body.find(std::string(shell::kStyleNoncePlaceholder)), std::string::npos);
  EXPECT_EQ(a->body.find("<script>"), std::string::npos);  // no inline script in the page

  // The policy is the configured one plus the script hashes and the style nonce.
  std::string hashes;
  for (const auto& key : keys_ending(".js")) {
    TempDir tmp;
    write_file(tmp / "s.js", serve_embedded(embedded_files(), key, configured_csp())->body);
    // The hashes are worked out by openssl, independently of the embedded table. With sh -c, the
    // first argument after the script becomes $0, here the file path, and -w0 keeps base64 from
    // adding line breaks.
    auto r = run_program({"sh", "-c", "openssl dgst -sha256 -binary \"$0\" | base64 -w0", tmp / "s.js"});
    ASSERT_EQ(r.status, 0);
    hashes += " 'sha256-" + r.out + "'";
  }
  std::string configured = configured_csp();
  // The closing semicolon is removed so that the expected prefix can continue with "; script-src"
  // without doubling it.
  ASSERT_EQ(configured.back(), ';');
  configured.pop_back();
  // The table keeps the hashes in a fixed order of its own; compare as a set.
  std::set<std::string> want, got;
  std::istringstream ws(hashes);
  for (std::string h; ws >> h;) want.insert(h);
  const std::string prefix = configured + "; script-src 'self'";
  ASSERT_EQ(a->csp.substr(0, prefix.size()), prefix);
  const std::string rest = a->csp.substr(prefix.size());
  // What is left reads like " 'sha256-A' 'sha256-B'; style-src ...", so cutting here separates the
  // script hashes from the style part, and splitting on spaces gives one hash per token.
  const auto style = rest.find("; style-src ");
  ASSERT_NE(style, std::string::npos);
  std::istringstream gs(rest.substr(0, style));
  for (std::string h; gs >> h;) got.insert(h);
  EXPECT_EQ(got, want);
  // The nonce in the policy must be the one in the page body, or the browser would block the
  // inline style.
  EXPECT_EQ(rest.substr(style), "; style-src 'self' 'nonce-" + ma[1].str() + "'");
}

TEST(EmbeddedAssets, ConfiguredPolicyNamesTheServicesTheUiTalksTo) {
  const std::string csp = configured_csp();
  // rfind with position 0 can match only at the very start, so this is a prefix check and fixes
  // the order of the first two directives.
  EXPECT_EQ(csp.rfind("default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost "
                      "https://ipc.localhost wss://",
                      0),
            0u);
  EXPECT_NE(csp.find("; img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: "
                     "http://127.0.0.1:* https://"),
            std::string::npos);
  EXPECT_NE(csp.find(" https:; media-src 'self' asset:"), std::string::npos);  // link-preview pictures
  // script-src is added when the page is served. It must not be here already, because browsers
  // ignore a repeated directive and would miss the hashes.
  EXPECT_EQ(csp.find("script-src"), std::string::npos);
}

// The live socket of a test build that points the service at a loopback stand-in.
TEST(EmbeddedAssets, ALoopbackServiceOverrideAddsItsSocketAuthorityOnly) {
  const char* saved = std::getenv("LUMENFOLD_NOTIFY_BASE_URL");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards saved serves only to
  // tell an unset variable from an empty one.
  const std::string before = saved ? saved : "";
  auto connect_src = [] {
    const std::string csp = configured_csp();
    const auto from = csp.find("connect-src ");
    return csp.substr(from, csp.find(';', from) - from);
  };
  struct Case {
    const char* value;
    const char* wanted;  // nullptr: no socket authority beyond the built-in ones
  };
  // A loopback address keeps its port and loses a trailing slash, with http becoming ws and https
  // becoming wss. Another host, or a value with extra text after the port, adds nothing.
  const Case cases[] = {
      {"http://127.0.0.1:4321", "ws://127.0.0.1:4321"},
      {"http://127.0.0.1:4321/", "ws://127.0.0.1:4321"},
      {"https://localhost:8443", "wss://localhost:8443"},
      {"http://notify.example.com:80", nullptr},
      {"http://127.0.0.1:1 'unsafe-inline'", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    setenv("LUMENFOLD_NOTIFY_BASE_URL", c.value, 1);
    const std::string src = connect_src();
    if (c.wanted) {
      EXPECT_NE(src.find(std::string(" ") + c.wanted), std::string::npos) << c.value << ": " << src;
    } else {
      EXPECT_EQ(src.find(" ws://"), std::string::npos) << c.value << ": " << src;
      EXPECT_EQ(src.find("unsafe"), std::string::npos) << c.value;
    }
  }
  // Puts the environment back for later tests in this process, removing the variable if it was not
  // set before.
  if (saved) setenv("LUMENFOLD_NOTIFY_BASE_URL", before.c_str(), 1);
  else unsetenv("LUMENFOLD_NOTIFY_BASE_URL");
}

}  // namespace
}  // namespace lf::test
