// The token store an authenticator keeps its tokens in: the list loaded from token.json,
// written back through the token file's one writer.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/token_file.hpp"
#include "context/runtime.hpp"

namespace lf::calendar {

class AtomicTokenStorage {
 public:
  // Loads (and repairs) the list; a repaired list is written back at once.
  static Result<std::shared_ptr<AtomicTokenStorage>> load(boost::asio::io_context& io, const std::string& path);

  // The token for these scopes: the same set, else (with no exact record) the first record
  // holding them all; an empty request takes the first record.
  std::optional<TokenRecord> get(const std::vector<std::string_view>& scopes);

  // Stores the token under these scopes and rewrites the file, unless a logout, a save or a
  // cache invalidation came after this store was loaded: then only memory changes.
  Status set(const std::vector<std::string_view>& scopes, const TokenRecord& token);

  // The token generation this store was loaded in.
  uint64_t generation() const { return generation_; }

  AtomicTokenStorage(boost::asio::io_context& io, std::string path, std::vector<StoredToken> list, uint64_t gen)
      : path_(std::move(path)), mutex_(io), entries_(std::move(list)), generation_(gen) {}

 private:
  std::string path_;
  AsyncMutex mutex_;  // taken before the token file's write lock, never after it
  std::vector<StoredToken> entries_;
  uint64_t generation_;
};

}  // namespace lf::calendar
