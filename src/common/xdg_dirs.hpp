// The XDG user folders (Documents, Downloads, Desktop, ...) as the desktop names them.
#pragma once
#include <string>
#include <string_view>

namespace lf {

// The folder named by XDG_<key>_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (key "DOCUMENTS",
// "DOWNLOAD", "DESKTOP", ...), else $HOME/<fallback>. "$HOME" in the file is expanded.
std::string xdg_user_dir(std::string_view key, std::string_view fallback);

// $XDG_CONFIG_HOME when absolute, else $HOME/.config (the base of the per-user config).
std::string xdg_config_home();

}  // namespace lf
