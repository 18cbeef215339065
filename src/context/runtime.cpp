#include "context/runtime.hpp"

#include <algorithm>

namespace lf {

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockingPool::post_job(std::unique_ptr<Job> job) {
  {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(job));
    // A thread more only when the idle ones cannot take every queued job.
    if (jobs_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { run(); });
  }
  cv_.notify_one();
}

unsigned BlockingPool::thread_count() {
  std::lock_guard lock(m_);
  return static_cast<unsigned>(threads_.size());
}

void BlockingPool::run() {
  std::unique_lock lock(m_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    --idle_;
    if (stop_) return;  // queued jobs are dropped, as on any stop
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
}

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)),
      pool_(std::max(1u, blocking_threads)),
      workers_(workers ? workers : std::max(4u, std::thread::hardware_concurrency())) {}

void Runtime::start_workers_slow() {
  std::lock_guard lock(start_m_);
  if (started_.load(std::memory_order_relaxed) || stopped_) return;
  threads_.reserve(workers_);
  threads_.emplace_back([this] { io_.run(); });
  started_count_.store(1, std::memory_order_relaxed);
  started_.store(true, std::memory_order_release);
}

void Runtime::add_worker() {
  std::lock_guard lock(start_m_);
  if (stopped_ || threads_.size() >= workers_) return;
  threads_.emplace_back([this] { io_.run(); });
  started_count_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
}

void Runtime::on_stop(std::function<void()> f) {
  std::lock_guard lock(start_m_);
  on_stop_.push_back(std::move(f));
}

Runtime::~Runtime() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(start_m_);
    hooks.swap(on_stop_);
  }
  for (auto& f : hooks) f();
  guard_.reset();
  io_.stop();
  std::lock_guard lock(start_m_);
  stopped_ = true;
  for (auto& t : threads_) t.join();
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
