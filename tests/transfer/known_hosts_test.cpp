// The known_hosts lookup over files written as OpenSSH writes them (keys made by ssh-keygen,
// hashed names by `ssh-keygen -H`): ports, markers, patterns, hashed names and bad lines.
#include "transfer/known_hosts.hpp"

#include <gtest/gtest.h>

#include "servers.hpp"

using namespace lf;
using namespace lf::transfer;
using namespace lf::test;

namespace {

std::string decode64(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<uint32_t>(abc.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// A public key made by ssh-keygen: "type base64" and its wire form.
struct Key {
  std::string text, blob;
};

Key make_key(const TempDir& dir, const std::string& name, const std::string& type) {
  servers::must_run({"ssh-keygen", "-q", "-t", type, "-N", "", "-f", dir / name});
  std::string pub = read_file(dir / (name + ".pub"));
  auto sp = pub.find(' ');
  auto sp2 = pub.find(' ', sp + 1);
  return {pub.substr(0, sp2), decode64(pub.substr(sp + 1, sp2 - sp - 1))};
}

// The file hashed by OpenSSH itself.
std::string hashed(const TempDir& dir, const std::string& text) {
  write_file(dir / "to_hash", text);
  servers::must_run({"ssh-keygen", "-q", "-H", "-f", dir / "to_hash"});
  return read_file(dir / "to_hash");
}

const char* name_of(HostKeyVerdict v) {
  switch (v) {
    case HostKeyVerdict::match: return "match";
    case HostKeyVerdict::mismatch: return "mismatch";
    case HostKeyVerdict::revoked: return "revoked";
    case HostKeyVerdict::not_found: return "not_found";
  }
  return "?";
}

}  // namespace

TEST(KnownHosts, NameIsTheBareHostOnlyForPort22) {
  EXPECT_EQ(known_hosts_name("127.0.0.1", 22), "127.0.0.1");
  EXPECT_EQ(known_hosts_name("127.0.0.1", 2222), "[127.0.0.1]:2222");
  EXPECT_EQ(known_hosts_name("Files.Example.COM", 22), "files.example.com");
}

TEST(KnownHosts, LinesAreReadAsOpenSshReadsThem) {
  TempDir dir;
  const Key key = make_key(dir, "server", "ed25519");
  const Key other = make_key(dir, "other", "ed25519");
  const Key ecdsa = make_key(dir, "ecdsa", "ecdsa");
  const std::string& k = key.text;
  struct Case {
    std::string file, host;
    uint16_t port;
    HostKeyVerdict want;
    bool default_port_hint = false;
  };
  using V = HostKeyVerdict;
  const Case cases[] = {
      {"[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      {"127.0.0.1 " + k + "\n", "127.0.0.1", 22, V::match},
      // A bare host is port 22 only, and port 22 is never written in brackets.
      {"127.0.0.1 " + k + "\n", "127.0.0.1", 2222, V::not_found, true},
      {"[127.0.0.1]:22 " + k + "\n", "127.0.0.1", 22, V::not_found},
      {"[127.0.0.1]:2223 " + k + "\n", "127.0.0.1", 2222, V::not_found},
      // A revoked key is refused whatever else the file says, and before or after a plain line.
      {"@revoked [127.0.0.1]:2222 " + k + "\n[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::revoked},
      {"[127.0.0.1]:2222 " + k + "\n@revoked [127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::revoked},
      {"@revoked [127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::revoked},
      {"@revoked * " + k + "\n", "127.0.0.1", 2222, V::revoked},
      {"@revoked [127.0.0.1]:2222 " + other.text + "\n[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      {"@revoked 10.0.0.9 " + k + "\n[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      // Certificate authorities are not host keys.
      {"@cert-authority [127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::not_found},
      {"@cert-authority * " + k + "\n", "127.0.0.1", 22, V::not_found},
      {"@trusted [127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::not_found},
      // Another key: of the same type it is a mismatch, of another type not an answer at all.
      {"[127.0.0.1]:2222 " + other.text + "\n", "127.0.0.1", 2222, V::mismatch},
      {"[127.0.0.1]:2222 " + ecdsa.text + "\n", "127.0.0.1", 2222, V::not_found},
      {"[127.0.0.1]:2222 " + other.text + "\n[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      // Patterns, lists, negation and case.
      {"[127.0.0.*]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      {"[127.0.0.?]:22?2 " + k + "\n", "127.0.0.1", 2222, V::match},
      {"* " + k + "\n", "127.0.0.1", 2222, V::match},
      {"files.example.com,[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222, V::match},
      {"!127.0.0.1,* " + k + "\n", "127.0.0.1", 22, V::not_found},
      {"!127.0.0.1,* " + k + "\n", "127.0.0.1", 2222, V::match},
      {"[LocalHost]:2222 " + k + "\n", "LOCALHOST", 2222, V::match},
      // A line this reader cannot take does not hide the lines after it.
      {"# a comment\n\n127.0.0.1 ssh-ed25519 not-base64!\nnonsense\n[127.0.0.1]:2222 " + k + "\n", "127.0.0.1", 2222,
       V::match},
      {"[127.0.0.1]:2222 ssh-rsa " + k.substr(k.find(' ') + 1) + "\n", "127.0.0.1", 2222, V::not_found},
      {"\t [127.0.0.1]:2222 " + k + " a comment\r\n", "127.0.0.1", 2222, V::match},
      {"[127.0.0.1]:2222 " + k, "127.0.0.1", 2222, V::match},
      // Hashed names, as ssh-keygen -H writes them.
      {hashed(dir, "[127.0.0.1]:2222 " + k + "\n"), "127.0.0.1", 2222, V::match},
      {hashed(dir, "127.0.0.1 " + k + "\n"), "127.0.0.1", 2222, V::not_found, true},
      {hashed(dir, "127.0.0.1 " + k + "\n"), "127.0.0.1", 22, V::match},
      {hashed(dir, "[127.0.0.1]:2222 " + k + "\n@revoked [127.0.0.1]:2222 " + k + "\n"), "127.0.0.1", 2222,
       V::revoked},
      {"|1|bm90IGEgc2FsdA==|bm90IGEgaGFzaA== " + k + "\n", "127.0.0.1", 2222, V::not_found},
      {"", "127.0.0.1", 2222, V::not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " for " + c.host + ":" + std::to_string(c.port));
    auto got = check_host_key(c.file, c.host, c.port, key.blob);
    EXPECT_STREQ(name_of(got.verdict), name_of(c.want));
    EXPECT_EQ(got.recorded_for_default_port, c.default_port_hint);
  }
}

TEST(KnownHosts, RecordedTypesAreThoseOfPlainLinesForThisHostAndPort) {
  TempDir dir;
  const Key ed = make_key(dir, "ed", "ed25519");
  const Key rsa = make_key(dir, "rsa", "rsa");
  const Key ecdsa = make_key(dir, "ecdsa", "ecdsa");
  using Types = std::vector<std::string>;
  struct Case {
    std::string file;
    Types want;
  };
  const Case cases[] = {
      {"", {}},
      {"[127.0.0.1]:2222 " + rsa.text + "\n", {"ssh-rsa"}},
      // The file's order, each type once.
      {"[127.0.0.1]:2222 " + ecdsa.text + "\n[127.0.0.1]:2222 " + rsa.text + "\n[127.0.0.1]:2222 " + ecdsa.text + "\n",
       {"ecdsa-sha2-nistp256", "ssh-rsa"}},
      // Other ports and the bare host (port 22) record nothing for this port.
      {"127.0.0.1 " + rsa.text + "\n[127.0.0.1]:2223 " + ed.text + "\n", {}},
      // Patterns and hashed names count; revoked keys and certificate authorities do not.
      {"[127.0.0.*]:2222 " + ed.text + "\n", {"ssh-ed25519"}},
      {hashed(dir, "[127.0.0.1]:2222 " + rsa.text + "\n"), {"ssh-rsa"}},
      {"@revoked [127.0.0.1]:2222 " + rsa.text + "\n@cert-authority [127.0.0.1]:2222 " + ed.text + "\n", {}},
      {"!127.0.0.1,* " + rsa.text + "\n", {"ssh-rsa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(recorded_key_types(c.file, "127.0.0.1", 2222), c.want);
  }
}
