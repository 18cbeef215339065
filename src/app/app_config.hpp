// The application's compiled-in configuration: identity and the one window.
#pragma once
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lf {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Lumenfold";
  int width = 1400;
  int height = 900;
};

struct AppConfig {
  std::string product_name = "Lumenfold";
  std::string version = "4.3.0";
  std::string identifier = "com.lumen.fold";
  std::vector<WindowConfig> windows{WindowConfig{}};
};

Result<AppConfig> build_app_config();

}  // namespace lf
