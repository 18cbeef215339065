/*
 * Checks the update path from text to verdict: version strings are parsed and ordered, a manifest
 * is turned into an offer or a refusal, and a download is verified against a minisign public key.
 * Parsers return a result that holds either a value or an error text, so the tests check for
 * success before unwrapping and compare failures word for word. Rewording a message in the update
 * code therefore means changing it here too. The signature tests work on real keys and signatures
 * made in a temporary directory, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update_fixture.hpp"

using namespace lf;
using namespace lf::update;
namespace upd = lf::test::upd;

TEST(UpdateVersion, StrictSemanticVersionsOnly) {
  for (const char* ok : {"4.3.0", "0.0.0", "10.20.30", "4.3.0-rc.1", "1.0.0-alpha-a.b-c", "4.4.0+build.7",
                         "1.0.0-0.3.7+sha.5114f85"})
    EXPECT_TRUE(parse_version(ok)) << ok;
  // Leading zeros are refused in the core numbers (04.3.0) and in numeric pre-release parts
  // (4.3.0-01), though a lone 0 is fine. The twenty-digit major exceeds 64 bits, so it has to fail
  // to parse rather than wrap around.
  for (const char* bad : {"", "4.3", "4.3.0.1", "v4.3.0", "04.3.0", "4.03.0", "4.3.0-", "4.3.0-01", "4.3.0-a..b",
                          "4.3.0+", "4.3.x", " 4.3.0", "4.3.0 ", "4.3.-1", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
  // Each is lower than the next.
  const char* order[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",      "1.2.0",
                         "1.10.0",        "2.0.0",        "4.3.0-rc.9",       "4.3.0",      "4.3.1",
                         "4.10.0"};
  // Each neighbouring pair is compared in both directions, so a compare that returns 0 or ignores
  // argument order fails. Numeric parts must compare as numbers: as text, beta.11 would sort
  // before beta.2 and 1.10.0 before 1.2.0.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(compare(*parse_version(order[i]), *parse_version(order[i + 1])), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(compare(*parse_version(order[i + 1]), *parse_version(order[i])), 0) << order[i + 1];
  }
  // Build metadata takes no part in precedence, so versions differing only after the plus are
  // equal.
  EXPECT_EQ(compare(*parse_version("4.3.0+a"), *parse_version("4.3.0+b")), 0);
}

TEST(UpdateManifest, OfferedOnlyWhenNewer) {
  const std::string target = "linux-x86_64";
  auto manifest = [&](const std::string& version) {
    return Json{{"version", version},
                {"notes", "Faster imports"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{target, {{"url", "https://127.0.0.1/a.tar.gz"}, {"signature", "c2ln"}}}}}}
        .dump();
  };
  // All cases run against 4.3.0. 4.3.0+rebuild compares equal and 4.3.0-rc.2 sorts below the
  // release, so neither is offered, while 5.0.0-rc.1 is offered because its major number already
  // wins.
  struct Case {
    std::string version;
    bool offered;
  } cases[] = {{"4.3.1", true}, {"4.4.0", true}, {"5.0.0-rc.1", true}, {"4.3.0", false}, {"4.3.0+rebuild", false},
               {"4.2.9", false}, {"4.3.0-rc.2", false}, {"1.0.0", false}};
  for (const auto& c : cases) {
    // The result has two layers: the outer one says whether the manifest could be read, the inner
    // one whether it holds a newer version. An old version is thus a success with nothing inside,
    // not an error.
    auto r = parse_manifest(manifest(c.version), "4.3.0", target);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->has_value(), c.offered) << c.version;
  }
  auto r = parse_manifest(manifest("4.4.0"), "4.3.0", target);
  const Json j = record_json(**r);
  EXPECT_EQ(j["version"], "4.4.0");
  EXPECT_EQ(j["currentVersion"], "4.3.0");
  EXPECT_EQ(j["body"], "Faster imports");
  EXPECT_EQ(j["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ(j["rawJson"]["platforms"][target]["url"], "https://127.0.0.1/a.tar.gz");

  // No notes and no date: an empty body, a null date.
  auto bare = parse_manifest(R"({"version":"4.4.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"x"}}})",
                             "4.3.0", target);
  // Both layers are checked before the double dereference below.
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ(record_json(**bare)["body"], "");
  EXPECT_TRUE(record_json(**bare)["date"].is_null());
}

TEST(UpdateManifest, BrokenManifestsAnswerClearTexts) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"not json", "The update manifest is not a JSON object."},
      {"[1]", "The update manifest is not a JSON object."},
      {R"({"notes":"x"})", "The update manifest has no version."},
      {R"({"version":"4.4"})", "The update manifest's version \"4.4\" is not a semantic version."},
      {R"({"version":"4.4.0"})", "The update 4.4.0 has no download for this platform (linux-x86_64)."},
      {R"({"version":"4.4.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"x"}}})",
       "The update 4.4.0 has no download for this platform (linux-x86_64)."},
      {R"({"version":"4.4.0","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "The update manifest's entry for linux-x86_64 has no url."},
      {R"({"version":"4.4.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
       "The update manifest's entry for linux-x86_64 has no signature."},
      {R"({"version":"4.4.0","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"x"}}})",
       "Only https addresses are accepted for updates: http://h/a"},
      {R"({"version":"4.4.0","notes":5,"platforms":{}})", "The update manifest's notes are not text."},
  };
  // Some cases also pin the order of checks. The last manifest has numeric notes and an empty
  // platforms object, and the notes error must be the one reported, so notes are checked before
  // the platform lookup.
  for (const auto& c : cases) {
    auto r = parse_manifest(c.text, "4.3.0", "linux-x86_64");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // An older manifest without a download for this platform is simply not an update.
  auto old = parse_manifest(R"({"version":"4.2.0"})", "4.3.0", "linux-x86_64");
  // The version is compared before the platform is looked up. 4.2.0 is below 4.3.0, so the absent
  // platforms object never becomes an error.
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->has_value());
}

namespace {

// Decodes a signature file, passes one line through f and encodes it again, so a test can tamper
// with a single part. The index is zero-based and must exist: 0 is the untrusted comment, 1 the
// signature, 2 the trusted comment, 3 the global signature.
std::string rewrite_line(const std::string& minisig_b64, int line, const std::function<std::string(std::string)>& f) {
  std::string file;
  EXPECT_TRUE(base64_decode(minisig_b64, file));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    // Without a final newline nl is npos and the count is huge, but substr clamps it to the end of
    // the text.
    lines.push_back(file.substr(start, nl - start));
    start = nl == std::string::npos ? file.size() : nl + 1;
  }
  lines[line] = f(lines[line]);
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return base64_encode(out);
}

}  // namespace

TEST(UpdateSignature, MinisignSignaturesOfBothModes) {
  test::TempDir dir;
  const auto a = upd::make_key(dir.path(), "a");
  const auto b = upd::make_key(dir.path(), "b");
  const std::string data = "the install archive\n" + std::string(100000, 'x');
  test::write_file(dir / "artifact", data);
  const std::string prehashed = upd::sign(a, dir / "artifact");
  const std::string legacy = upd::sign(a, dir / "artifact", true);

  auto key_a = parse_public_key_base64(a.pub_b64);
  auto key_b = parse_public_key_base64(b.pub_b64);
  ASSERT_TRUE(key_a && key_b);
  // The id in minisign's own comment line is the one we read from the key line.
  const std::string comment = test::read_file(a.pub_path).substr(0, test::read_file(a.pub_path).find('\n'));
  EXPECT_EQ(comment, "untrusted comment: minisign public key " + key_id_text(key_a->key_id));
  EXPECT_LE(a.pub_b64.size(), 152u);
  // The id is stored least significant byte first and printed as uppercase hex without leading
  // zeros, so 0x0f in the first byte gives F.
  std::array<unsigned char, 8> small{0x0f, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(key_id_text(small), "F");
  ASSERT_TRUE(parse_signature_base64(prehashed)->prehashed);
  ASSERT_FALSE(parse_signature_base64(legacy)->prehashed);

  std::string flipped = data;
  // Flips one bit and keeps the length, so only the content differs.
  flipped[5000] ^= 1;
  PublicKey same_id_other_key = *key_b;
  // Key b carrying a's id gets past the key id comparison, so the refusal has to come from the
  // signature check itself.
  same_id_other_key.key_id = key_a->key_id;
  const std::string mismatch = "The update's signature does not match its download.";
  const std::string other_key = "The update is signed with another key (key id " + key_id_text(key_a->key_id) +
                                ") than the one this build trusts (key id " + key_id_text(key_b->key_id) + ").";
  const std::string altered = "The update signature's trusted comment has been altered.";
  auto bump_comment = [](std::string l) { return l + " (edited)"; };
  auto flip_global = [](std::string l) {
    // Swapping one Base64 letter for another always changes the line yet leaves it decodable, so
    // the case reaches verify instead of failing in the parser.
    l[3] = l[3] == 'A' ? 'B' : 'A';
    return l;
  };
  auto edit_untrusted = [](std::string l) { return l + " edited"; };

  struct Case {
    const char* name;
    std::string data, sig;
    PublicKey key;
    std::string error;  // empty: accepted
  } cases[] = {
      {"prehashed", data, prehashed, *key_a, ""},
      {"legacy", data, legacy, *key_a, ""},
      {"prehashed flipped byte", flipped, prehashed, *key_a, mismatch},
      {"legacy flipped byte", flipped, legacy, *key_a, mismatch},
      {"truncated", data.substr(0, data.size() - 1), prehashed, *key_a, mismatch},
      {"another key id", data, prehashed, *key_b, other_key},
      {"same id, other key", data, prehashed, same_id_other_key, mismatch},
      {"trusted comment edited", data, rewrite_line(prehashed, 2, bump_comment), *key_a, altered},
      {"global signature flipped", data, rewrite_line(legacy, 3, flip_global), *key_a, altered},
      {"untrusted comment is not signed", data, rewrite_line(prehashed, 0, edit_untrusted), *key_a, ""},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature_base64(c.sig);
    // Even the tampered signatures must parse, which places every expected refusal in verify.
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    auto s = verify(c.data, *sig, c.key);
    if (c.error.empty()) EXPECT_TRUE(s) << c.name << ": " << s.error();
    else EXPECT_EQ(s.error(), c.error) << c.name;
  }
}

TEST(UpdateSignature, MalformedKeysAndSignatures) {
  EXPECT_EQ(parse_public_key_base64("").error(), "No update public key is configured in this build.");
  EXPECT_EQ(parse_public_key_base64("not base64!").error(), "The update public key is not valid Base64.");
  EXPECT_EQ(parse_public_key_base64(base64_encode("just one line\n")).error(),
            "The update public key is not a minisign public-key file.");
  // The file has the right two-line shape and valid Base64, but the key line decodes to just five
  // bytes, too few for a 32-byte Ed25519 key.
  EXPECT_EQ(parse_public_key_base64(base64_encode("untrusted comment: x\nRWQAAAA=\n")).error(),
            "The update public key is not a minisign Ed25519 public key.");
  EXPECT_EQ(parse_signature_base64("@@").error(), "The update signature is not valid Base64.");
  // Here too the layout is right, with four lines in order, but AAAA decodes to three bytes where
  // an Ed25519 signature needs 64.
  EXPECT_EQ(parse_signature_base64(base64_encode("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n")).error(),
            "The update signature is not a minisign signature file.");
}
