// The task runtime: worker threads for tasks and timers, and a separate bounded pool for
// blocking work (file walks, decoding, FTP/SFTP, Trash moves).
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lf {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Starts `f` as a detached task on a worker thread.
  template <class F>
  void spawn(F&& f) {
    boost::asio::post(io_, std::forward<F>(f));
  }

  // Starts `f` as a job on the blocking pool.
  template <class F>
  void spawn_blocking(F&& f) {
    boost::asio::post(pool_, std::forward<F>(f));
  }

  // Runs `f` on the blocking pool and waits for its result (rethrowing its exception).
  template <class F>
  auto run_blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::forward<F>(f));
    auto fut = task.get_future();
    boost::asio::post(pool_, [t = std::move(task)]() mutable { t(); });
    return fut.get();
  }

  unsigned worker_count() const { return static_cast<unsigned>(threads_.size()); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> threads_;
};

// A mutex whose waiters do not hold a thread: a waiter's continuation is posted to the
// runtime once the lock is its turn. Unlocking hands the lock to the next waiter in order.
class AsyncMutex {
 public:
  explicit AsyncMutex(boost::asio::io_context& io) : io_(io) {}

  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }
    bool owns() const { return m_ != nullptr; }

   private:
    AsyncMutex* m_ = nullptr;
  };

  // Calls `then` with the held lock, on a runtime thread.
  void async_lock(std::function<void(Guard)> then);
  // Takes the lock when it is free at once.
  Guard try_lock();
  // Waits on this thread; only for code that may block (the blocking pool, tests).
  Guard lock_blocking();

 private:
  void unlock();

  boost::asio::io_context& io_;
  std::mutex m_;
  bool locked_ = false;
  std::deque<std::function<void(Guard)>> waiters_;
};

}  // namespace lf
