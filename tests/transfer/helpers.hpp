// Shared helpers of the transfer tests: answer lines of the headless driver, log counting,
// and an in-process core for tests that need events over time or hold the connection.
#pragma once
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <random>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "support/test_support.hpp"

namespace lf::test {

// The SHA-256 of bytes in hex, and of a file ("missing" when there is none).
inline std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += {hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}
inline std::string sha256_of_file(const std::string& path) { return exists(path) ? sha256(read_file(path)) : "missing"; }

// The driver's answer lines (events and log lines left out).
inline std::vector<std::string> answers(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines()) {
    if (l.rfind("ERR ", 0) == 0 || l == "null" || l == "true" || l == "false" || (!l.empty() && (l[0] == '"' || l[0] == '[' || l[0] == '{')))
      out.push_back(l);
  }
  return out;
}

inline size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

inline Json connect_args(uint16_t port, const std::string& mode, const std::string& password = "Secr3t-pw",
                         const std::string& user = "lfxfer") {
  return Json{{"host", "127.0.0.1"}, {"port", port}, {"username", user}, {"password", password}, {"tlsMode", mode}};
}

// The real core without a window, collecting its events.
class InProcessCore : public EventSink {
 public:
  InProcessCore() {
    static char name[] = "lumenfold-test";
    char* argv[] = {name, nullptr};
    core_ = assemble_core(1, argv);
    core_->app.set_event_sink(this);
  }
  ~InProcessCore() override { core_->app.set_event_sink(nullptr); }

  Answer call(const std::string& name, const Json& args = Json::object()) {
    return call_and_wait(*core_->dispatcher, name, args);
  }
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(m_);
    events_.emplace_back(std::string(name), payload);
    cv_.notify_all();
  }
  size_t event_count(const std::string& name) {
    std::lock_guard lock(m_);
    size_t n = 0;
    for (const auto& [k, v] : events_) n += k == name;
    return n;
  }
  std::vector<Json> events(const std::string& name) {
    std::lock_guard lock(m_);
    std::vector<Json> out;
    for (const auto& [k, v] : events_)
      if (k == name) out.push_back(v);
    return out;
  }
  App& app() { return core_->app; }

 private:
  std::unique_ptr<Core> core_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The upload log's messages, in order.
inline std::vector<std::string> log_messages(InProcessCore& core) {
  std::vector<std::string> out;
  for (const auto& e : core.events("upload-log")) out.push_back(e["message"].get<std::string>());
  return out;
}

inline bool has_message(InProcessCore& core, const std::string& text) {
  for (const auto& m : log_messages(core))
    if (m == text) return true;
  return false;
}

// A failure text carries one prefix, put by the answer's edge, and its cause in words: what
// is wrong with `text`, or nothing. The log's own framing ("Attempt 2 failed: ", "Reconnect
// failed: ") is not the failure's and is left out first.
inline std::string failure_text_fault(std::string text) {
  static const std::vector<std::string> prefixes = {
      "FTP Error: ", "FTPS Error: ", "Data connection failed: ", "Connection lost: ", "Failed FTP upload: ",
      "Failed FTP download: ", "Listing failed: ", "FTP Download failed: ", "FTPS Download failed: ",
      "Download failed: ", "FTP List failed: ", "FTPS List failed: ", "Server rejected path: ",
      "Server rejected parent directory: ", "Explicit TLS Upgrade failed: ", "Implicit TLS Upgrade failed: ",
      "FTPS TCP Connect failed: ", "FTP Connect failed: ", "FTP Login failed: "};
  for (const char* frame : {"Reconnect failed: ", "Attempt "})
    if (text.rfind(frame, 0) == 0) text = text.substr(text.find(": ") + 2);
  std::vector<std::pair<size_t, size_t>> found;  // where each prefix stands, and its end
  for (const auto& p : prefixes)
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1)) found.emplace_back(at, at + p.size());
  size_t distinct = 0;
  for (const auto& [a, b] : found) {
    bool inside = false;  // "Download failed: " within "FTPS Download failed: "
    for (const auto& [c, d] : found) inside |= (c < a && b <= d) || (c <= a && b < d);
    distinct += !inside;
  }
  if (distinct > 1) return "two prefixes in: " + text;
  if (text.find("routines::") != std::string::npos) return "an OpenSSL code in: " + text;
  return {};
}

// Every failure the upload log shows and the answer `error` pass failure_text_fault.
inline void expect_failure_texts_clean(InProcessCore& core, const std::string& error = {}) {
  std::vector<std::string> texts = log_messages(core);
  texts.push_back(error);
  for (const auto& t : texts)
    if (t.find("failed") != std::string::npos || t.find("Error") != std::string::npos) {
      EXPECT_EQ(failure_text_fault(t), "");
    }
}

// A Stop asked of the upload `run` carries: its answer within 5 s, as cancelled, and each of
// `files` that `on_server` finds on the server's disk is whole.
inline void expect_stop_leaves_only_whole_files(InProcessCore& core, std::future<Answer>& run,
                                                const std::map<std::string, std::string>& files,
                                                const std::function<std::string(const std::string&)>& on_server) {
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(core.call("cancel_upload").ok);
  ASSERT_EQ(run.wait_for(scaled(std::chrono::seconds(5))), std::future_status::ready);
  EXPECT_LE(std::chrono::steady_clock::now() - asked, scaled(std::chrono::seconds(5)));
  EXPECT_EQ(run.get().error, "Upload cancelled by user");
  for (const auto& [rel, data] : files) {
    const std::string at = on_server(rel);
    if (exists(at)) {
      EXPECT_EQ(sha256_of_file(at), sha256(data)) << rel << " left incomplete";
    }
  }
}

// n seeded random bytes.
inline std::string bytes_for(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Files of seeded random sizes (some empty, some over a buffer or a window) in a few nested
// folders, written under `root`; answers each relative path's bytes.
inline std::map<std::string, std::string> make_folder(const std::string& root, unsigned seed, size_t count,
                                                      size_t largest = 200'000) {
  std::mt19937 rng(seed);
  const char* folders[] = {"", "Étage 1/", "Étage 1/Chambre/", "extérieur/", "x [2] #/"};
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < count; ++i) {
    std::string rel = std::string(folders[rng() % 5]) + "IMG " + std::to_string(i) + (i % 3 ? ".jpg" : " é.CR3");
    size_t n = rng() % 7 == 0 ? 0 : rng() % largest;
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    files[rel] = data;
  }
  for (const auto& [rel, data] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
    write_file(root + "/" + rel, data);
  }
  return files;
}

// Lines joined for a failure message.
inline std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// A resumed upload's log and events: `resumes` files resumed, at least `skips` skipped whole.
inline void expect_resumes(InProcessCore& core, size_t resumes, size_t skips) {
  size_t resumed = 0;
  for (const auto& m : log_messages(core)) resumed += m.rfind("Resuming ", 0) == 0;
  EXPECT_EQ(resumed, resumes) << joined(log_messages(core));
  size_t skipped = 0;
  for (const auto& e : core.events("upload-file-done")) skipped += e["skipped"].get<bool>();
  EXPECT_GE(skipped, skips);
}

// A parameter's name as gtest takes it.
inline std::string test_name(const std::string& in) {
  std::string n = in;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

}  // namespace lf::test
