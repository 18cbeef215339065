/*
 * Runs the updater against a loopback HTTPS server with real keys, signatures and archives. The
 * suite prepares one signed 4.4.0 archive and shares it through static members; the tests write
 * manifests into the served folder, then check, download and install over a temporary 4.3.0 tree.
 * A successful install is judged by comparing the tree's digest with that of the packed source, a
 * refusal by its exact error text and, where a tree is at stake, an unchanged digest. Tests that
 * need no server cover the settings, the restart command and the event JSON.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "release_settings.hpp"
#include "update/installer.hpp"
#include "update/updater.hpp"
#include "support/deep_json.hpp"
#include "update_fixture.hpp"

using namespace lf;
using namespace lf::update;
namespace upd = lf::test::upd;
namespace fs = std::filesystem;

namespace {

using upd::Installed;

struct Events {
  std::vector<DownloadEvent> list;
  // The returned function points back at this object, so the Events must outlive the call it is
  // passed to.
  ProgressFn fn() {
    return [this](const DownloadEvent& e) { list.push_back(e); };
  }
};

}  // namespace

// The members are static because keys, certificates and the server are made once, before the first
// test object exists. Tests add files to www_ under their own names and leave the shared archive
// as it is.
class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new test::TempDir;
    www_ = *work_ / "www";
    fs::create_directories(www_);
    key_ = upd::make_key(work_->path(), "release");
    other_key_ = upd::make_key(work_->path(), "other");
    tls_ = upd::make_tls(work_->path());
    // The server does not use this second CA; the TLS test trusts it in place of the first to make
    // verification fail.
    other_tls_ = upd::make_tls(work_->path(), "stranger");
    ::setenv("SSL_CERT_FILE", tls_.ca.c_str(), 1);
    // Needs the certificate files and the served folder to exist, and must run before the first
    // manifest() call, which asks it for an address.
    server_ = new upd::HttpsServer(www_, tls_);

    test::TempDir src;
    upd::make_tree(src.path(), "4.4.0");
    test::write_file(src / "share/lumenfold/payload.bin", std::string(200000, 'p'));
    // Taken from the source tree itself, so a later match proves that packing, download and
    // unpacking together lost nothing.
    new_digest_ = upd::tree_digest(src.path());
    archive_ = upd::make_tar(src.path(), www_ + "/new.tar.gz");
    sig_ = upd::sign(key_, www_ + "/new.tar.gz");
    legacy_sig_ = upd::sign(key_, www_ + "/new.tar.gz", true);
    other_sig_ = upd::sign(other_key_, www_ + "/new.tar.gz");
    std::string flipped = archive_;
    // Flipping one bit in the middle keeps the size the same, so only the content gives the damage
    // away.
    flipped[flipped.size() / 2] ^= 0x20;
    test::write_file(www_ + "/flipped.tar.gz", flipped);
  }
  static void TearDownTestSuite() {
    // The server goes first because it serves from a folder inside work_.
    delete server_;
    delete work_;
    ::unsetenv("SSL_CERT_FILE");
  }

  // Writes a manifest into the served folder and answers its address.
  static std::string manifest(const std::string& name, const std::string& version, const std::string& artifact_url,
                              const std::string& signature, const std::string& target = current_target()) {
    // There is a single platform entry, so passing another target yields a manifest with no
    // download for this machine.
    Json doc = {{"version", version},
                {"notes", "Faster imports"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{target, {{"url", artifact_url}, {"signature", signature}}}}}};
    // Writing under an existing name replaces the manifest, so a test that reuses a name has to
    // run its check before the next write.
    test::write_file(www_ + "/" + name, doc.dump());
    return server_->url("/" + name);
  }
  // The trusted key is key_ in each configuration made here, which is why a signature by
  // other_key_ must be refused.
  static UpdaterConfig config(const std::string& manifest_url, const std::string& install_dir) {
    UpdaterConfig c;
    c.endpoints = {manifest_url};
    c.pubkey = key_.pub_b64;
    c.install_dir = install_dir;
    return c;
  }

  static inline test::TempDir* work_ = nullptr;
  static inline std::string www_;
  static inline upd::Key key_, other_key_;
  static inline upd::Tls tls_, other_tls_;
  static inline upd::HttpsServer* server_ = nullptr;
  static inline std::string archive_, sig_, legacy_sig_, other_sig_, new_digest_;
};

// Takes the whole path from check to installed tree, once per signature kind and once with a
// download whose size the server does not announce.
TEST_F(UpdaterService, NewerSignedVersionIsCheckedDownloadedWithProgressAndInstalled) {
  struct Case {
    const char* name;
    std::string path, signature;
    // Whether the Started event should carry the archive's size; without an announced size it must
    // be empty rather than 0.
    bool sized;
  } cases[] = {
      {"prehashed signature", "/new.tar.gz", sig_, true},
      {"legacy signature", "/new.tar.gz", legacy_sig_, true},
      {"no announced size", "/nolength/new.tar.gz", sig_, false},
  };
  for (const auto& c : cases) {
    Installed app;
    Updater updater(config(manifest("ok.json", "4.4.0", server_->url(c.path), c.signature), app.dir), "4.3.0");
    auto offered = updater.check();
    ASSERT_TRUE(offered) << c.name << ": " << offered.error();
    ASSERT_TRUE(offered->has_value()) << c.name;
    EXPECT_EQ((*offered)->version, "4.4.0");
    EXPECT_EQ((*offered)->body, "Faster imports");
    EXPECT_EQ((*offered)->current_version, "4.3.0");

    Events events;
    auto s = updater.download_and_install(events.fn());
    ASSERT_TRUE(s) << c.name << ": " << s.error();
    EXPECT_EQ(upd::tree_digest(app.dir), new_digest_) << c.name;
    // Only the tree itself may remain in its parent folder, so a forgotten temporary or backup
    // folder fails here.
    EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"});

    // The least possible sequence is Started, one Progress and Finished.
    ASSERT_GE(events.list.size(), 3u);
    EXPECT_EQ(events.list.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.list.front().content_length,
              c.sized ? std::optional<uint64_t>(archive_.size()) : std::optional<uint64_t>()) << c.name;
    EXPECT_EQ(events.list.back().kind, DownloadEvent::Kind::Finished);
    uint64_t received = 0;
    // Looks at the entries between the first and the last: with five events, i runs from 1 to 3.
    for (size_t i = 1; i + 1 < events.list.size(); ++i) {
      EXPECT_EQ(events.list[i].kind, DownloadEvent::Kind::Progress);
      EXPECT_GT(events.list[i].chunk_length, 0u);
      received += events.list[i].chunk_length;
    }
    // Progress counts the packed bytes received, so the sum is the archive's size and not that of
    // the unpacked files.
    EXPECT_EQ(received, archive_.size()) << c.name;
    // The record was used up: nothing more to install.
    EXPECT_EQ(updater.download_and_install({}).error(), kNoUpdateText);
  }
}

// Goes through the ways an update can be turned down, at the check or at the install, and compares
// the tree before and after each.
TEST_F(UpdaterService, RefusedUpdatesLeaveTheInstalledFilesByteIdentical) {
  const std::string port_url = server_->url("");
  auto edited_comment = [&] {
    std::string file;
    base64_decode(sig_, file);
    // The text is 18 characters long with its line break, so the position is just behind it. The
    // leading break matters: without it the search would stop inside "untrusted comment: " on the
    // first line. The file's signature stays intact, so the refusal must come from the separate
    // signature over the comment.
    const auto at = file.find("\ntrusted comment: ") + 18;
    file.insert(at, "edited ");
    return base64_encode(file);
  }();
  // The manifests are all written while this table is being built, before the first case runs, so
  // each row needs a file name of its own.
  struct Case {
    const char* name;
    std::string manifest_url;
    std::string check_error;    // empty: the check succeeds
    bool offered;               // what a successful check answers
    std::string install_error;  // download_and_install's answer after that
  } cases[] = {
      {"flipped byte", manifest("flipped.json", "4.4.0", server_->url("/flipped.tar.gz"), sig_), "", true,
       "The update's signature does not match its download."},
      {"another key id", manifest("other.json", "4.4.0", server_->url("/new.tar.gz"), other_sig_), "", true,
       "The update is signed with another key (key id " +
           key_id_text(parse_signature_base64(other_sig_)->key_id) + ") than the one this build trusts (key id " +
           key_id_text(parse_public_key_base64(key_.pub_b64)->key_id) + ")."},
      {"edited trusted comment", manifest("comment.json", "4.4.0", server_->url("/new.tar.gz"), edited_comment), "",
       true, "The update signature's trusted comment has been altered."},
      {"missing platform entry",
       manifest("elsewhere.json", "4.4.0", server_->url("/new.tar.gz"), sig_, "darwin-aarch64"),
       "The update 4.4.0 has no download for this platform (" + current_target() + ").", false, ""},
      {"equal version", manifest("equal.json", "4.3.0", server_->url("/new.tar.gz"), sig_), "", false, kNoUpdateText},
      {"older version", manifest("older.json", "4.2.9", server_->url("/new.tar.gz"), sig_), "", false, kNoUpdateText},
      {"plain http download", manifest("http.json", "4.4.0", "http://127.0.0.1:1/new.tar.gz", sig_),
       "Only https addresses are accepted for updates: http://127.0.0.1:1/new.tar.gz", false, ""},
      {"missing download", manifest("gone.json", "4.4.0", server_->url("/gone.tar.gz"), sig_), "", true,
       "The update server answered HTTP 404 for " + server_->url("/gone.tar.gz")},
  };
  for (const auto& c : cases) {
    Installed app;
    const std::string before = upd::tree_digest(app.dir);
    Updater updater(config(c.manifest_url, app.dir), "4.3.0");
    auto offered = updater.check();
    // After a failed check there is nothing further to try. After a successful one the install is
    // attempted even when no update was offered, and must then answer kNoUpdateText.
    if (!c.check_error.empty()) {
      ASSERT_FALSE(offered) << c.name;
      EXPECT_EQ(offered.error(), c.check_error) << c.name;
    } else {
      ASSERT_TRUE(offered) << c.name << ": " << offered.error();
      EXPECT_EQ(offered->has_value(), c.offered) << c.name;
      auto s = updater.download_and_install({});
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error(), c.install_error) << c.name;
    }
    // Runs for both branches: neither a failed check nor a refused install may change a file or
    // leave one beside the tree.
    EXPECT_EQ(upd::tree_digest(app.dir), before) << c.name;
    EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"}) << c.name;
  }
}

// A valid signature by the right key is not enough: the trusted comment must name this program,
// the version the manifest offers and this platform. Otherwise a genuine old archive could be
// offered under a newer number.
TEST_F(UpdaterService, AnArchiveSignedAsAnotherVersionIsRefused) {
  // A release pair: 4.2.0, signed long ago, and 4.4.0; the manifest is the attacker's.
  test::TempDir src;
  upd::make_tree(src.path(), "4.2.0");
  upd::make_tar(src.path(), www_ + "/old.tar.gz");
  // Signed with the trusted key and named truthfully as 4.2.0, so only the comparison with the
  // manifest's 4.5.0 can refuse it.
  const std::string old_sig = upd::sign(key_, www_ + "/old.tar.gz", false, upd::release_name("4.2.0"));
  const std::string old_url = server_->url("/old.tar.gz"), new_url = server_->url("/new.tar.gz");
  // Signs a copy of the good archive under a chosen trusted comment and answers the signature.
  auto signed_as = [&](const std::string& comment) {
    // The hash gives each comment its own file, so one signature does not overwrite another and
    // the comment's characters stay out of the path.
    const std::string file = www_ + "/named-" + std::to_string(std::hash<std::string>()(comment)) + ".tar.gz";
    fs::copy_file(www_ + "/new.tar.gz", file, fs::copy_options::overwrite_existing);
    return upd::sign(key_, file, false, comment);
  };
  const std::string target = current_target();
  struct Case {
    const char* name;
    std::string version, url, signature, error;
  } cases[] = {
      {"old build offered as newer", "4.5.0", old_url, old_sig,
       "The update archive is signed as version 4.2.0, but the manifest offers 4.5.0; update refused."},
      {"newer build offered as another version", "4.5.0", new_url, sig_,
       "The update archive is signed as version 4.4.0, but the manifest offers 4.5.0; update refused."},
      {"signed without a release name", "4.4.0", new_url, signed_as("lumenfold test release"),
       "The update's signature does not name a Lumenfold release for " + target +
           " (its trusted comment is \"lumenfold test release\"); update refused."},
      {"signed for another platform", "4.4.0", new_url, signed_as("lumenfold-4.4.0-darwin-aarch64"),
       "The update's signature does not name a Lumenfold release for " + target +
           " (its trusted comment is \"lumenfold-4.4.0-darwin-aarch64\"); update refused."},
      {"another program's name", "4.4.0", new_url, signed_as("lumenfoldx-4.4.0-" + target),
       "The update's signature does not name a Lumenfold release for " + target + " (its trusted comment is \"" +
           "lumenfoldx-4.4.0-" + target + "\"); update refused."},
      {"a version that is not one", "4.4.0", new_url, signed_as("lumenfold-4.4-" + target),
       "The update's signature does not name a Lumenfold release for " + target + " (its trusted comment is \"" +
           "lumenfold-4.4-" + target + "\"); update refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed app;
    const std::string before = upd::tree_digest(app.dir);
    // One file name serves the whole loop, since each case runs its check before the next one
    // rewrites the manifest.
    Updater updater(config(manifest("pair.json", c.version, c.url, c.signature), app.dir), "4.3.0");
    auto offered = updater.check();
    // The check still offers the update; the signed name is judged only when the download is asked
    // for.
    ASSERT_TRUE(offered && offered->has_value());
    Events events;
    EXPECT_EQ(updater.download_and_install(events.fn()).error(), c.error);
    EXPECT_TRUE(events.list.empty());  // refused before the download
    EXPECT_EQ(upd::tree_digest(app.dir), before);
    EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"});
  }
  // A pre-release carries its own identifiers in the name.
  {
    Installed app;
    // Here the name is "lumenfold-4.4.0-rc.1-" followed by the target, so the hyphen before rc.1
    // must not be taken for the start of the target. The archive is the same 4.4.0 one; only its
    // signed name differs.
    const std::string rc = signed_as(upd::release_name("4.4.0-rc.1"));
    Updater updater(config(manifest("rc.json", "4.4.0-rc.1", new_url, rc), app.dir), "4.3.0");
    ASSERT_TRUE(updater.check());
    EXPECT_TRUE(updater.download_and_install({}));
  }
  // The free functions check the signed version against the running one, whatever the record says.
  {
    Installed app;
    // Filled in by hand, without a check, to show that verify_artifact, install and download each
    // make the comparison themselves.
    UpdateRecord forged;
    forged.version = "4.2.0";
    forged.current_version = "4.3.0";
    forged.target = target;
    forged.download_url = old_url;
    forged.signature = old_sig;
    const std::string archive = test::read_file(www_ + "/old.tar.gz");
    const std::string not_newer =
        "The update archive is signed as version 4.2.0, which is not newer than the running version 4.3.0; update "
        "refused.";
    // The manifest address can stay empty because these calls work from the record and do not
    // fetch a manifest. Record and signature agree on 4.2.0, which leaves the running 4.3.0 as the
    // reason to refuse.
    EXPECT_EQ(verify_artifact(config("", app.dir), forged, archive).error(), not_newer);
    EXPECT_EQ(install(config("", app.dir), forged, archive).error(), not_newer);
    EXPECT_EQ(download(config("", app.dir), forged, {}).error(), not_newer);
    forged.current_version = "4.1.0";  // then it would be an update
    EXPECT_TRUE(verify_artifact(config("", app.dir), forged, archive));
  }
}

// One non-empty address in the list is enough, even behind an empty one; a list that is empty or
// holds only empty texts counts as not configured, and so does an empty key.
TEST(UpdaterSettings, ConfiguredOnlyWithAnAddressAndAKey) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool want;
  } cases[] = {
      {{"https://updates.invalid/u.json"}, "a2V5", true},
      {{"", "https://updates.invalid/u.json"}, "a2V5", true},
      {{"https://updates.invalid/u.json"}, "", false},
      {{""}, "a2V5", false},  // an empty LF_UPDATE_ENDPOINT
      {{}, "a2V5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_configured(UpdaterConfig{c.endpoints, c.pubkey}), c.want) << c.pubkey;
}

// Calls the free check() with configurations that must fail before a manifest is accepted, then
// with a CA that did not sign the server's certificate.
TEST_F(UpdaterService, ManifestAddressRulesAndVerifiedTls) {
  Installed app;
  const std::string ok = manifest("tls.json", "4.4.0", server_->url("/new.tar.gz"), sig_);
  struct Case {
    const char* name;
    UpdaterConfig config;
    // Compared as a prefix, because an error from libcurl may go on after the part given here.
    std::string error_start;
  } cases[] = {
      {"plain http manifest", config("http://127.0.0.1:1/download/update.json", app.dir),
       "Only https addresses are accepted for updates: http://127.0.0.1:1/download/update.json"},
      {"missing manifest", config(server_->url("/download/update.json"), app.dir),
       "The update server answered HTTP 404 for " + server_->url("/download/update.json")},
      {"redirect to plain http", config(server_->url("/to-http/update.json"), app.dir),
       "Could not download " + server_->url("/to-http/update.json") + ": Protocol \"http\" not supported"},
      {"no endpoint", UpdaterConfig{{}, key_.pub_b64, app.dir}, "No update address is configured in this build."},
      {"no public key", UpdaterConfig{{ok}, "", app.dir}, "No update public key is configured in this build."},
  };
  for (const auto& c : cases) {
    auto r = check(c.config, "4.3.0");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().substr(0, c.error_start.size()), c.error_start) << c.name << ": " << r.error();
  }
  // A server whose certificate the trusted CA did not sign is never talked to.
  ::setenv("SSL_CERT_FILE", other_tls_.ca.c_str(), 1);
  // The other CA is trusted for this one call. The variable is put back before the first
  // assertion, since a failing ASSERT leaves the test at once and would pass the wrong CA on to
  // later tests.
  auto stranger = check(config(ok, app.dir), "4.3.0");
  ::setenv("SSL_CERT_FILE", tls_.ca.c_str(), 1);
  ASSERT_FALSE(stranger);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(stranger.error().rfind("Could not download " + ok + ": SSL certificate problem", 0), 0u) << stranger.error();
  // The same configuration works again under the right CA, so the failure above came from trust
  // and not from the manifest.
  EXPECT_TRUE(check(config(ok, app.dir), "4.3.0"));
}

// Checking for an update is still allowed in such a folder; only download_and_install refuses. The
// empty event list shows that it does so before even a Started event.
TEST_F(UpdaterService, SystemPackageInstallIsRefusedBeforeAnythingIsDownloaded) {
  Updater updater(config(manifest("sys.json", "4.4.0", server_->url("/new.tar.gz"), sig_), "/usr/lib"), "4.3.0");
  ASSERT_TRUE(updater.check());
  Events events;
  EXPECT_EQ(updater.download_and_install(events.fn()).error(),
            "Lumenfold in /usr/lib was installed by the system's package manager; update it with the package manager "
            "instead.");
  EXPECT_TRUE(events.list.empty());
}

// Holds a first install in the middle of its download by blocking its progress callback, and
// meanwhile tries the other calls on the same Updater.
TEST_F(UpdaterService, SecondInstallWhileOneRunsIsRefused) {
  Installed app;
  Updater updater(config(manifest("busy.json", "4.4.0", server_->url("/new.tar.gz"), sig_), app.dir), "4.3.0");
  ASSERT_TRUE(updater.check());
  std::mutex m;
  std::condition_variable cv;
  // Both flags are guarded by m: running tells the test that the worker is inside its download,
  // release lets the worker go on.
  bool running = false, release = false;
  // Written by the worker and read only after join(), so it needs no lock.
  Status first;
  std::thread t([&] {
    first = updater.download_and_install([&](const DownloadEvent& e) {
      // Started passes through, so the worker stops at the first bytes received. Once release is
      // true, later Progress events find the condition met and do not wait.
      if (e.kind != DownloadEvent::Kind::Progress) return;
      std::unique_lock lock(m);
      running = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
  });
  {
    std::unique_lock lock(m);
    // The condition also covers a worker that signalled before this wait began.
    cv.wait(lock, [&] { return running; });
  }
  // These calls must return at once. If one waited for the running install instead, the test would
  // hang, because the worker is released only after them.
  EXPECT_EQ(updater.download_and_install({}).error(), kUpdateBusyText);
  EXPECT_EQ(updater.download({}).error(), kUpdateBusyText);
  EXPECT_EQ(updater.install().error(), kUpdateBusyText);
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  t.join();
  ASSERT_TRUE(first) << first.error();
  // The refused calls did not disturb the first install, which still ends in the complete new
  // tree.
  EXPECT_EQ(upd::tree_digest(app.dir), new_digest_);
}

// Walks through the order the calls need, check, then download, then install, and the answer to
// each call made too early.
TEST_F(UpdaterService, DownloadThenInstallInTwoSteps) {
  Installed app;
  Updater updater(config(manifest("steps.json", "4.4.0", server_->url("/new.tar.gz"), sig_), app.dir), "4.3.0");
  EXPECT_EQ(updater.install().error(), "No update has been downloaded yet.");
  EXPECT_EQ(updater.download({}).error(), kNoUpdateText);
  ASSERT_TRUE(updater.check());
  // A progress listener that throws stops the download instead of unwinding through libcurl.
  auto thrown = updater.download([](const DownloadEvent& e) {
    if (e.kind == DownloadEvent::Kind::Progress) throw std::runtime_error("channel closed");
  });
  EXPECT_EQ(thrown.error(), "The download from " + server_->url("/new.tar.gz") + " was stopped: channel closed");
  // A stopped download must not count as one: there is still nothing to install.
  EXPECT_EQ(updater.install().error(), "No update has been downloaded yet.");
  Events events;
  // The record from check() survives the stopped download, so a second attempt needs no new check.
  ASSERT_TRUE(updater.download(events.fn()));
  EXPECT_EQ(events.list.back().kind, DownloadEvent::Kind::Finished);
  // A full digest of 64 digits guards the next comparison, which an empty text would also pass.
  EXPECT_EQ(upd::tree_digest(app.dir).size(), 64u);
  EXPECT_NE(upd::tree_digest(app.dir), new_digest_);  // downloading alone installs nothing
  ASSERT_TRUE(updater.install());
  EXPECT_EQ(upd::tree_digest(app.dir), new_digest_);
}

// Installs the probe as the program itself, lets it update its own tree while running, and follows
// it through the restart.
TEST_F(UpdaterService, InstalledProgramRestartsIntoTheNewVersion) {
  test::TempDir root;
  const std::string app = root / "Lumenfold";
  auto make_probe_tree = [](const std::string& dir, const std::string& version) {
    test::write_file(dir + "/.lumenfold-install", "");
    test::write_file(dir + "/VERSION", version + "\n");
    fs::create_directories(dir + "/bin");
    // Both trees hold the same binary. It reads the VERSION file of the tree it runs from, so the
    // printed version tells which tree was in place at the start of a run.
    fs::copy_file(LF_RESTART_PROBE, dir + "/bin/lumenfold");
  };
  make_probe_tree(app, "4.3.0");
  test::TempDir src;
  make_probe_tree(src.path(), "4.4.0");
  upd::make_tar(src.path(), www_ + "/probe.tar.gz");
  const std::string url =
      manifest("probe.json", "4.4.0", server_->url("/probe.tar.gz"), upd::sign(key_, www_ + "/probe.tar.gz"));

  // The probe is given no install folder in its configuration, so the updater has to find the tree
  // to replace on its own. The test CA is handed over through the environment and must still be
  // there after the restart for the second check to succeed.
  auto r = test::run_program({app + "/bin/lumenfold", "update", url, key_.pub_b64},
                             {{"LUMENFOLD_INSTALL_DIR", ""}, {"SSL_CERT_FILE", tls_.ca}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The first two lines come from the old run, the last two from the restarted one. The second run
  // gets the same arguments, finds 4.4.0 equal to the offered version and ends with status 0, so
  // the restarts stop there. If restart() came back instead, the probe would print ERR and end
  // with 4.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"RUN 4.3.0 " + app + "/bin/lumenfold", "INSTALLED 4.4.0",
                                                 "RUN 4.4.0 " + app + "/bin/lumenfold", "UP-TO-DATE"}))
      << r.err;
  EXPECT_EQ(upd::tree_digest(app), upd::tree_digest(src.path()));
}

// Pins down results that other code depends on: the restart command line, the JSON of the progress
// events and the configuration taken from the build settings.
TEST(UpdaterContract, RestartCommandEventsAndConfiguration) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The first argument is replaced by the real path of the running executable and the rest is
  // kept; with no arguments the path stands alone.
  EXPECT_EQ(restart_command({"lumenfold", "--minimized"}), (std::vector<std::string>{self, "--minimized"}));
  EXPECT_EQ(restart_command({}), std::vector<std::string>{self});

  EXPECT_EQ(event_json({DownloadEvent::Kind::Started, 1234, 0}).dump(),
            R"({"event":"Started","data":{"contentLength":1234}})");
  // An unknown size is sent as null, so the contentLength field is present either way.
  EXPECT_EQ(event_json({DownloadEvent::Kind::Started, std::nullopt, 0}).dump(),
            R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(event_json({DownloadEvent::Kind::Progress, std::nullopt, 16384}).dump(),
            R"({"event":"Progress","data":{"chunkLength":16384}})");
  // Finished has no data object at all.
  EXPECT_EQ(event_json({DownloadEvent::Kind::Finished, std::nullopt, 0}).dump(), R"({"event":"Finished"})");

  const Json entry = module_config();
  EXPECT_EQ(entry["endpoints"], Json::array({std::string(build::update_endpoint)}));
  EXPECT_EQ(entry["pubkey"], std::string(build::update_pubkey));
  // Reads back what module_config() wrote, so the two must agree on the field names and the types.
  auto c = config_from_json(entry);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->endpoints, std::vector<std::string>{std::string(build::update_endpoint)});
  EXPECT_EQ(default_config().endpoints, c->endpoints);
  EXPECT_EQ(default_config().pubkey, std::string(build::update_pubkey));
  // A missing endpoints field is an error, unlike an empty list, which UpdaterConfig can hold and
  // check() reports later.
  EXPECT_EQ(config_from_json(Json{{"pubkey", "x"}}).error(), "The updater's configuration has no endpoints.");
}

// A manifest nested past the bound, served as any manifest is: refused with its own error before
// anything is downloaded (one past the size cap is refused for its size); up to the bound, or
// inside a text, it is read as ever.
TEST_F(UpdaterService, AManifestNestedPastTheBoundIsRefused) {
  Installed app;
  for (const size_t depth : test::deep_cases())
    for (const test::Nest shape : test::nest_shapes()) {
      SCOPED_TRACE(std::to_string(depth) + " " + test::nest_name(shape));
      // The outer object is a level of its own, so nested() is asked for one less: a depth of 512
      // puts 511 levels inside it. The nested value sits in a field the updater does not need, and
      // the rest is a valid offer of 4.4.0.
      const std::string text = R"({"version":"4.4.0","pub_date":"2026-12-01T00:00:00Z","extra":)" +
                               test::nested(depth - 1, shape) + R"(,"platforms":{")" + current_target() +
                               R"(":{"url":")" + server_->url("/new.tar.gz") + R"(","signature":")" + sig_ + "\"}}}";
      test::write_file(www_ + "/deep.json", text);
      Updater updater(config(server_->url("/deep.json"), app.dir), "4.3.0");
      auto offered = updater.check();
      // The cap is 1048576 bytes, and a text of exactly that size still passes. Size comes before
      // depth here because a text that breaks both limits must be refused for its size.
      if (text.size() > (1u << 20)) {
        // past the manifest's size cap: refused before any byte is parsed, too
        ASSERT_FALSE(offered);
        EXPECT_EQ(offered.error(), "The download from " + server_->url("/deep.json") + " is larger than an update may be.");
      } else if (shape != test::Nest::InString && depth > kMaxJsonDepth) {
        // Brackets in arrays or objects count as levels, so one level past the bound must give
        // this error.
        ASSERT_FALSE(offered);
        EXPECT_EQ(offered.error(), "The update manifest nests deeper than 512 levels.");
      } else {
        // Reached at or below the bound, and at greater depths for the shape whose brackets lie
        // inside a string, where they are plain characters and open no level.
        ASSERT_TRUE(offered) << offered.error();
        ASSERT_TRUE(offered->has_value());
        EXPECT_EQ((*offered)->version, "4.4.0");
      }
    }
}
