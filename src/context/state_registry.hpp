// One shared value per type for the whole application: registered once, never replaced.
#pragma once
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace lf {

class StateRegistry {
 public:
  // Registers `value` under its type. A second registration of the same type is refused
  // (false) and leaves the first value in place.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::move(value));
    return true;
  }

  // Builds the value in place (for types holding a lock of their own).
  template <class T, class... A>
  bool emplace(A&&... a) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::forward<A>(a)...);
    return true;
  }

  // The registered value, or null when none of that type exists.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace lf
