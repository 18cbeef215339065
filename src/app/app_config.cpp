#include "app/app_config.hpp"

#include "build_settings.hpp"

namespace lf {

Result<AppConfig> build_app_config() {
  AppConfig c;
  c.version = std::string(build::app_version);
  return c;
}

}  // namespace lf
