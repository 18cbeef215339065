// The task runtime: worker threads for tasks and timers, and a separate bounded pool for
// blocking work (file walks, decoding, FTP/SFTP, Trash moves).
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lf {

// The blocking pool: threads are started as jobs arrive and none waits idle for them, up to
// a bound; later jobs queue. Threads stay for the next jobs once started.
class BlockingPool {
 public:
  explicit BlockingPool(unsigned max_threads) : max_(max_threads ? max_threads : 1) {}
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // A job that may own what cannot be copied (a promise, a descriptor).
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <class F>
  void post(F&& f) {
    struct Of : Job {
      explicit Of(F&& g) : f(std::forward<F>(g)) {}
      std::decay_t<F> f;
      void run() override { f(); }
    };
    post_job(std::make_unique<Of>(std::forward<F>(f)));
  }
  unsigned thread_count();

 private:
  void post_job(std::unique_ptr<Job> job);
  void run();

  const unsigned max_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stop_ = false;
};

class Runtime {
 public:
  // No thread starts before the runtime's first use: a command that needs neither tasks nor
  // timers starts none. `workers` bounds the worker threads (0: the processor count, at
  // least 4); `blocking_threads` bounds the blocking pool.
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() {
    start_workers();
    return io_;
  }

  // Starts `f` as a detached task on a worker thread. Workers are added while every one
  // started has a task, up to the bound: a task may wait, timers and servers must not.
  template <class F>
  void spawn(F&& f) {
    start_workers();
    if (tasks_.fetch_add(1, std::memory_order_relaxed) + 1 > started_count_.load(std::memory_order_relaxed))
      add_worker();
    boost::asio::post(io_, [this, f = std::forward<F>(f)]() mutable {
      struct Done {
        std::atomic<unsigned>& n;
        ~Done() { n.fetch_sub(1, std::memory_order_relaxed); }
      } done{tasks_};
      f();
    });
  }

  // Starts `f` as a job on the blocking pool.
  template <class F>
  void spawn_blocking(F&& f) {
    pool_.post(std::forward<F>(f));
  }

  // Runs `f` on the blocking pool and waits for its result (rethrowing its exception).
  template <class F>
  auto run_blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    pool_.post([task] { (*task)(); });
    return fut.get();
  }

  // Threads started so far.
  unsigned worker_count() {
    std::lock_guard lock(start_m_);
    return static_cast<unsigned>(threads_.size());
  }
  unsigned blocking_thread_count() { return pool_.thread_count(); }

  // `f` runs first when the runtime is destroyed, before its threads are joined: a server
  // with threads of its own stops them there.
  void on_stop(std::function<void()> f);

 private:
  void start_workers() {
    if (!started_.load(std::memory_order_acquire)) start_workers_slow();
  }
  void start_workers_slow();
  void add_worker();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  BlockingPool pool_;
  const unsigned workers_;
  std::atomic<bool> started_{false};
  std::atomic<unsigned> started_count_{0};
  std::atomic<unsigned> tasks_{0};  // spawned tasks not yet finished
  std::mutex start_m_;
  bool stopped_ = false;  // guarded by start_m_: no worker starts once destruction began
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> on_stop_;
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
