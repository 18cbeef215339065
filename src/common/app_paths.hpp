// Where the program keeps its files: the per-application folder and the resource folder.
#pragma once
#include <string>

#include "common/result.hpp"

namespace lf {

inline constexpr const char* kAppIdentifier = "com.lumen.fold";

// HOME, or the password database's entry when HOME is unset or empty.
std::string home_dir();

// $XDG_CONFIG_HOME/com.lumen.fold (an absolute XDG_CONFIG_HOME only), else ~/.config/com.lumen.fold.
// Configuration and data share this one folder.
Result<std::string> config_dir();

// Creates the configuration folder (and its parents) with mode 0700 when missing.
Result<std::string> ensure_config_dir();

// The running executable's path; empty when it cannot be read.
std::string executable_path();

// The program a login should start: this executable when it is an installed one, else
// `installed` (the build's install location) when a program is there, else this executable
// (a development build's).
std::string program_for_login(const std::string& installed);

// The folder holding the running executable.
Result<std::string> executable_dir();

// LUMENFOLD_RESOURCE_DIR when set; <prefix>/share/lumenfold for an installed program (in bin/ or
// libexec/lumenfold/);
// otherwise the executable's folder (a development build keeps changelogs/ there).
Result<std::string> resource_dir();

// Creates `path` and its missing parents with `mode` (less the umask). An existing folder is fine.
Status create_dirs(const std::string& path, unsigned mode = 0777);

}  // namespace lf
