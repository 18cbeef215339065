#include "storage/trash_lock.hpp"

#include <map>
#include <memory>

namespace lf::storage {

std::unique_lock<std::mutex> lock_trash(const std::string& canonical_trash) {
  static std::mutex table_mutex;
  // Entries stay for the life of the process; a user has only a handful of Trash folders.
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* m;
  {
    std::lock_guard<std::mutex> g(table_mutex);
    auto& slot = locks[canonical_trash];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

}  // namespace lf::storage
