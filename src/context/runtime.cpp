#include "context/runtime.hpp"

#include <algorithm>

namespace lf {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)), pool_(std::max(1u, blocking_threads)) {
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  pool_.stop();
  pool_.join();
}

void AsyncMutex::async_lock(std::function<void(Guard)> then) {
  {
    std::lock_guard lock(m_);
    if (locked_) {
      waiters_.push_back(std::move(then));
      return;
    }
    locked_ = true;
  }
  boost::asio::post(io_, [this, then = std::move(then)] { then(Guard(this)); });
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(m_);
  if (locked_) return Guard();
  locked_ = true;
  return Guard(this);
}

AsyncMutex::Guard AsyncMutex::lock_blocking() {
  std::promise<Guard> got;
  auto fut = got.get_future();
  async_lock([&got](Guard g) { got.set_value(std::move(g)); });
  return fut.get();
}

void AsyncMutex::unlock() {
  std::function<void(Guard)> next;
  {
    std::lock_guard lock(m_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // The lock passes straight to the next waiter; it stays held in between.
  boost::asio::post(io_, [this, next = std::move(next)] { next(Guard(this)); });
}

}  // namespace lf
