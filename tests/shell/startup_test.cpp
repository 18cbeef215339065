// Start-up's exits and the configuration it builds.
#include <gtest/gtest.h>

#include "app/app_config.hpp"
#include "app/startup.hpp"
#include "shell/bridge_policy.hpp"

namespace lf::test {
namespace {

class RecordingShell : public Shell {
 public:
  Status build(App&, const AppConfig& c, Dispatcher&) override {
    built = true;
    config = c;
    return {};
  }
  int run_event_loop(const std::function<void()>& setup) override {
    windows_created = true;
    setup();
    return 0;
  }
  bool minimize_window(std::string_view label) override {
    minimized.emplace_back(label);
    return true;
  }
  bool built = false, windows_created = false;
  AppConfig config;
  std::vector<std::string> minimized;
};

Result<AppConfig> failing_config() { return err("unexpected character while parsing the version \"4.3\""); }

TEST(Startup, AFailingConfigurationEndsWith101BeforeAnyWindow) {
  RecordingShell shell;
  char arg0[] = "lumenfold";
  char* argv[] = {arg0, nullptr};
  testing::internal::CaptureStderr();
  const int status = run(shell, 1, argv, failing_config);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_FALSE(shell.built);
  EXPECT_FALSE(shell.windows_created);
  EXPECT_NE(err.find("parsing the version"), std::string::npos);
  EXPECT_NE(err.find("The generated configuration failed while it was being created."), std::string::npos);
}

TEST(Startup, TheSetupStepMinimizesMainOnlyForTheExactFlag) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
  };
  const std::vector<Case> cases = {{{"lumenfold", "--minimized"}, true},
                                   {{"lumenfold", "x", "--minimized", "y"}, true},
                                   {{"lumenfold", "--minimized=1"}, false},
                                   {{"lumenfold", "--Minimized"}, false},
                                   {{"lumenfold", "-minimized"}, false},
                                   {{"lumenfold", "--minimized "}, false}};
  for (const auto& c : cases) {
    RecordingShell shell;
    std::vector<char*> argv;
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(run(shell, static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(shell.minimized.size(), c.minimized ? 1u : 0u) << c.args.back();
    if (c.minimized) {
      EXPECT_EQ(shell.minimized[0], "main");
    }
  }
}

TEST(Startup, TheConfigurationHoldsTheWindowAndIdentity) {
  auto c = build_app_config();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->product_name, "Lumenfold");
  EXPECT_EQ(c->version, "4.3.0");
  EXPECT_EQ(c->semver.major, 4u);
  EXPECT_EQ(c->identifier, "com.lumen.fold");
  ASSERT_EQ(c->windows.size(), 1u);
  EXPECT_EQ(c->windows[0].label, "main");
  EXPECT_EQ(c->windows[0].title, "Lumenfold");
  EXPECT_EQ(c->windows[0].width, 800);
  EXPECT_EQ(c->windows[0].height, 600);
  EXPECT_NE(c->windows[0].user_agent.find("iPhone"), std::string::npos);
  EXPECT_EQ(c->updater.endpoints.size(), 1u);
  EXPECT_FALSE(parse_semver("4.3"));
  EXPECT_FALSE(parse_semver("04.3.0"));
  EXPECT_TRUE(parse_semver("1.2.3-beta.1+b5"));
  EXPECT_FALSE(url_origin("localhost:1420"));
}

TEST(BridgePolicy, OnlyTheAppsOwnPagesReachTheDispatcher) {
  const std::vector<std::string> own = {"lumenfold://localhost"};
  struct Case {
    const char* name;
    const char* page;
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"get_app_version", "lumenfold://localhost/index.html", std::nullopt, true},
      {"get_app_version", "lumenfold://localhost/calendar?x=1", std::string_view("lumenfold://localhost"), true},
      {"get_app_version", "LUMENFOLD://LOCALHOST/", std::nullopt, true},
      {"get_app_version", "http://127.0.0.1:8000/", std::nullopt, false},
      {"get_app_version", "lumenfold://localhost.evil/", std::nullopt, false},
      {"get_app_version", "lumenfold://user@localhost/", std::nullopt, false},
      {"get_app_version", "", std::nullopt, false},
      {"get_app_version", "about:blank", std::nullopt, false},
      {"get_app_version", "lumenfold://localhost/", std::string_view("http://127.0.0.1:8000"), false},
      {"get_app_version", "lumenfold://localhost/", std::string_view("null"), false},
      {"plugin:os|platform", "lumenfold://localhost/", std::nullopt, true},
      {"plugin:os|platform", "http://127.0.0.1:8000/", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = shell::refusal_for(c.name, c.page, c.origin, own);
    EXPECT_EQ(!r.has_value(), c.allowed) << c.name << " from " << c.page;
    if (r) {
      EXPECT_EQ(*r, std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace lf::test
