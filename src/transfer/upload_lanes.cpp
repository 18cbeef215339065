/*
 * Shares one queue of files among lanes under a mutex: each job got from take must be matched by
 * one call to ended, or lane 0 could wait on a stale count.
 */
#include "transfer/upload_lanes.hpp"

#include <chrono>

namespace lf::transfer {

std::optional<FileJob> LaneQueue::take(size_t lane, const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (halted_ || stopped()) return std::nullopt;
    if (!jobs_.empty()) {
      FileJob job = std::move(jobs_.front());
      jobs_.pop_front();
      if (lane > 0) ++held_elsewhere_;
      return job;
    }
    // With the queue empty and lane 1 still sending, lane 0 waits while lane 2 leaves.
    if (lane > 0 || held_elsewhere_ == 0) return std::nullopt;
    // In steps: a Stop is seen without a wake-up.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

bool LaneQueue::ended(size_t lane, const Status& st, std::optional<FileJob> handed) {
  std::lock_guard lock(mutex_);
  // Count and hand-back change under one lock, so lane 0 can't see zero before the job is queued
  // again.
  if (lane > 0) --held_elsewhere_;
  bool first = false;
  if (handed) {
    handed->moved = true;
    jobs_.push_front(std::move(*handed));
    first = handed_++ == 0;
  }
  if (!st && !halted_) halted_ = st;
  changed_.notify_all();
  return first;
}

std::optional<Status> LaneQueue::halted() const {
  std::lock_guard lock(mutex_);
  return halted_;
}

}  // namespace lf::transfer
