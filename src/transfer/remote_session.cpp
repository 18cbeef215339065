/*
 * Splits and joins remote paths purely as text, neither normalising them nor asking the server.
 */
#include "transfer/remote_session.hpp"

namespace lf::transfer {

RemoteSplit split_remote_path(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) return {"/", path};
  // A trailing "/" leaves the name empty: "/a/b/" gives "/a/b" and "".
  return {p == 0 ? "/" : path.substr(0, p), path.substr(p + 1)};
}

std::string join_remote(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace lf::transfer
