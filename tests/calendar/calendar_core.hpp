// The core with a saved Google sign-in against the Google stand-in, as the calendar command
// tests start it: the commands go through the real dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "support/google_standin.hpp"
#include "support/test_support.hpp"

namespace lf::test {

class CalendarCore : public ::testing::Test {
 protected:
  // The backoff's first wait in milliseconds, short so that retried requests keep the tests quick.
  explicit CalendarCore(const char* backoff_ms = "1") : backoff_ms_(backoff_ms) {}

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    ::setenv("LUMENFOLD_GOOGLE_API_BASE", google_.calendar_base().c_str(), 1);
    ::setenv("LUMENFOLD_GOOGLE_BACKOFF_MS", backoff_ms_, 1);
    char arg0[] = "lumenfold";
    char* argv[] = {arg0, nullptr};
    core_ = assemble_core(1, argv);
    google_.write_credentials(home_ / "cfg/com.lumen.fold");
    google_.configure({{"access_tokens", {"good"}}});
    ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", "good"}}).ok);
  }
  void TearDown() override {
    core_.reset();
    ::unsetenv("LUMENFOLD_GOOGLE_API_BASE");
    ::unsetenv("LUMENFOLD_GOOGLE_BACKOFF_MS");
  }

  Answer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return call_and_wait(*core_->dispatcher, name, Json::parse(args.dump()));
  }

  const char* backoff_ms_;
  TempDir home_;
  GoogleStandin google_;
  std::unique_ptr<Core> core_;
};

}  // namespace lf::test
