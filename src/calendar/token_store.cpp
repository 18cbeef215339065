#include "calendar/token_store.hpp"

#include <algorithm>

namespace lf::calendar {
namespace {

bool contains_all(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  return std::all_of(want.begin(), want.end(),
                     [&](const std::string& s) { return std::binary_search(have.begin(), have.end(), s); });
}

}  // namespace

Result<std::shared_ptr<AtomicTokenStorage>> AtomicTokenStorage::load(boost::asio::io_context& io,
                                                                      const std::string& path) {
  const uint64_t gen = token_generation();  // before the read: a logout after it wins
  auto loaded = load_token_entries(path);
  if (!loaded) return loaded.err();
  if (loaded->changed) {
    bool written = false;
    if (auto w = write_token_file_if_current(path, encode_token_list(loaded->list), gen, written); !w) return w.err();
  }
  return std::make_shared<AtomicTokenStorage>(io, path, std::move(loaded->list), gen);
}

std::optional<TokenRecord> AtomicTokenStorage::get(const std::vector<std::string_view>& scopes) {
  const auto key = scope_key(scopes);
  auto guard = mutex_.lock_blocking();
  for (const auto& st : entries_)
    if (scope_key(st.scopes) == key) return st.token;
  if (entries_.empty()) return std::nullopt;
  if (key.empty()) return entries_.front().token;
  for (const auto& st : entries_) {
    const auto have = scope_key(st.scopes);
    if (!have.empty() && contains_all(have, key)) return st.token;
  }
  return std::nullopt;
}

Status AtomicTokenStorage::set(const std::vector<std::string_view>& scopes, const TokenRecord& token) {
  const auto key = scope_key(scopes);
  auto guard = mutex_.lock_blocking();
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const StoredToken& st) { return scope_key(st.scopes) == key; });
  if (it != entries_.end()) it->token = token;
  else entries_.push_back({key, token});
  bool written = false;
  return write_token_file_if_current(path_, encode_token_list(entries_), generation_, written);
}

}  // namespace lf::calendar
