// Shared pieces of the updater tests: minisign keys made by Debian's minisign, a test CA, the
// loopback HTTPS server, archives and a digest of a whole folder.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

// Makes real inputs for the updater tests by running the minisign, openssl and tar programs, and
// throws when one of them fails. A test usually creates keys and certificates in a temporary
// folder, starts the loopback server on a folder of files, packs and signs an archive there, and
// installs it over a small made-up program tree. Digests of the tree taken before and after then
// show whether an update replaced it or left it alone.
extern char** environ;

namespace lf::test::upd {

namespace fs = std::filesystem;

// A nonzero exit becomes an exception that carries the command and both output streams, so callers
// can use the result without checking a status.
inline std::string run_ok(const std::vector<std::string>& argv) {
  auto r = run_program(argv);
  if (r.status != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("failed: " + cmd + "\n" + r.out + r.err);
  }
  return r.out;
}

struct Key {
  std::string pub_path, key_path, pub_b64;
};

inline Key make_key(const std::string& dir, const std::string& name) {
  Key k{dir + "/" + name + ".pub", dir + "/" + name + ".key", ""};
  // -W makes a key without a password, so minisign has nothing to prompt for, and -f lets it
  // overwrite files of the same name.
  run_ok({"minisign", "-G", "-W", "-f", "-p", k.pub_path, "-s", k.key_path});
  // The whole .pub file, comment line included, is encoded once more; this is the form the tests
  // put into UpdaterConfig::pubkey.
  k.pub_b64 = update::base64_encode(read_file(k.pub_path));
  return k;
}

// The trusted comment scripts/release signs: the release's name.
inline std::string release_name(const std::string& version) { return "lumenfold-" + version + "-" + update::current_target(); }

// Signs `file` with minisign; answers the Base64 of the .minisig file.
inline std::string sign(const Key& key, const std::string& file, bool legacy = false,
                        const std::string& trusted_comment = release_name("4.4.0")) {
  // Separate suffixes let both kinds of signature for one archive exist side by side, as
  // new.tar.gz.minisig and new.tar.gz.legacy.minisig.
  const std::string out = file + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.key_path, "-m", file, "-x", out,
                                   "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
  return update::base64_encode(read_file(out));
}

struct Tls {
  std::string ca, cert, key;
};

inline Tls make_tls(const std::string& dir, const std::string& name = "ca") {
  Tls t{dir + "/" + name + ".pem", dir + "/" + name + "-server.pem", dir + "/" + name + "-server.key"};
  const std::string ca_key = dir + "/" + name + ".key", csr = dir + "/" + name + ".csr", ext = dir + "/" + name + ".ext";
  write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  run_ok({"openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", ca_key, "-out", t.ca, "-days", "30", "-subj", "/CN=Lumenfold Test CA " + name});
  run_ok({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          t.key, "-out", csr, "-subj", "/CN=127.0.0.1"});
  // The extensions come from a file here because the signing request was made without them.
  run_ok({"openssl", "x509", "-req", "-in", csr, "-CA", t.ca, "-CAkey", ca_key, "-CAcreateserial", "-out", t.cert,
          "-days", "30", "-extfile", ext});
  return t;
}

// The loopback server of https_server.py, stopped with the object.
class HttpsServer {
 public:
  // Returns only once the script has printed its port as the first line of its output, so url() is
  // usable as soon as the object exists.
  HttpsServer(const std::string& root, const Tls& tls) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(LF_SOURCE_DIR) + "/tests/update/https_server.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, root, tls.cert, tls.key};
    // These pointers refer into the strings of args, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the https server");
    // The parent's write end is already closed, so a script that dies before printing ends this
    // read with end of file instead of blocking it.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // An empty or non-numeric line turns into 0 and is reported as a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the https server did not start");
  }
  ~HttpsServer() {
    ::kill(pid_, SIGTERM);
    // Waiting after the signal reaps the child, so the server is gone before its folder is
    // deleted.
    int st;
    ::waitpid(pid_, &st, 0);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// tar.gz of everything in `dir` (members "./...").
inline std::string make_tar(const std::string& dir, const std::string& out) {
  run_ok({"tar", "-czf", out, "-C", dir, "."});
  return read_file(out);
}

// SHA-256 over every entry below `dir`: relative path, kind, permissions, content or link target.
inline std::string tree_digest(const std::string& dir) {
  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    entries.push_back(it->path());
  // Directory iteration has no fixed order; sorting makes equal trees give equal digests.
  std::sort(entries.begin(), entries.end());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (const auto& p : entries) {
    // lstat describes a link itself, so share/notes is recorded as a link with its target text
    // rather than as the folder it leads to.
    struct stat st;
    ::lstat(p.c_str(), &st);
    // Relative paths make trees in different folders comparable. st_mode covers both kind and
    // permissions; times and owners are left out, so a freshly unpacked copy can still match.
    std::string rec = fs::relative(p, dir).string() + "|" + std::to_string(st.st_mode) + "|";
    if (S_ISLNK(st.st_mode)) rec += fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) rec += read_file(p.string());
    rec += '\0';
    EVP_DigestUpdate(ctx, rec.data(), rec.size());
  }
  unsigned char md[32];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0x3a becomes "3a", and 32 bytes give 64 digits.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An installed program tree: marker, executable, notes and a link inside.
inline void make_tree(const std::string& dir, const std::string& version) {
  write_file(dir + "/.lumenfold-install", "");
  write_file(dir + "/VERSION", version + "\n");
  write_file(dir + "/bin/lumenfold", "#!/bin/sh\necho " + version + "\n");
  // The mode is part of tree_digest, so an install that lost the executable bit would be noticed.
  fs::permissions(dir + "/bin/lumenfold", fs::perms(0755));
  write_file(dir + "/share/lumenfold/changelogs/" + version + ".md", "# " + version + "\n");
  // The target is relative to share/, so the link still resolves after the tree is moved.
  fs::create_directory_symlink("lumenfold/changelogs", dir + "/share/notes");
}

// An installed 4.3.0 tree in a folder of its own.
struct Installed {
  TempDir root;
  // Needs root to be constructed first, so the member order matters. The tree sits one level down,
  // which lets names_in(root) reveal leftovers beside it.
  std::string dir = root / "Lumenfold";
  Installed() { make_tree(dir, "4.3.0"); }
};

}  // namespace lf::test::upd
