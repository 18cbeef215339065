/*
 * Queues events and answers in one vector and releases them in runs of a single kind. Both pushes
 * append under the mutex and share `pending_`: the push that turns it on tells its caller to
 * schedule a delivery, and it stays on until a take leaves nothing behind. While `more` is set,
 * the taker has to come back unprompted, because pushes then answer false.
 */
#include "shell/event_queue.hpp"

namespace lf::shell {
namespace {

// The field naming the transfer a progress event reports on; a newer event of that transfer
// says everything an older one said.
std::string progress_key(std::string_view name, const Json& payload) {
  const char* field = name == "upload-progress" ? "filename" : name == "import_progress" ? "current_file" : nullptr;
  if (!field || !payload.is_object()) return {};
  auto it = payload.find(field);
  // A payload object without the field still gets a key, the name and a line break, so two such
  // reports in a row fold too.
  std::string key(name);
  key += '\n';
  if (it != payload.end() && it->is_string()) key += it->get<std::string>();
  return key;
}

}  // namespace

bool EventQueue::note_pending() {
  if (pending_) return false;
  pending_ = true;
  return true;
}

bool EventQueue::push(std::string_view name, const Json& payload) {
  std::string key = progress_key(name, payload);
  std::string text = json_text_lossy(payload);
  std::lock_guard lock(mutex_);
  ++counts_.pushed;
  // Only the last entry is compared. An answer or ordinary event has an empty key, so reports on
  // either side of it stay separate.
  if (!key.empty() && !queued_.empty() && queued_.back().key == key) {
    queued_.back().event.payload = std::move(text);
    ++counts_.replaced;
  } else {
    queued_.push_back({{std::string(name), std::move(text)}, std::move(key), nullptr});
  }
  return note_pending();
}

bool EventQueue::push_answer(Answer answer) {
  std::lock_guard lock(mutex_);
  queued_.push_back({{}, {}, std::move(answer)});
  return note_pending();
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return queued_.empty();
}

EventQueue::Front EventQueue::take_front(bool take_events) {
  Front f;
  std::lock_guard lock(mutex_);
  // With `take_events` false and an event in front, n stays 0 and nothing is erased.
  size_t n = 0;
  if (!queued_.empty() && queued_.front().answer) {
    for (; n < queued_.size() && queued_[n].answer; ++n) f.answers.push_back(std::move(queued_[n].answer));
  } else if (take_events) {
    for (; n < queued_.size() && !queued_[n].answer; ++n) f.events.push_back(std::move(queued_[n].event));
  }
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
  f.more = !queued_.empty();
  if (!f.more) pending_ = false;
  if (!f.events.empty()) {
    ++counts_.batches;
    if (f.events.size() > counts_.largest) counts_.largest = f.events.size();
  }
  return f;
}

std::string EventQueue::batch_for(const std::vector<Event>& events) {
  std::string out = "[";
  for (const auto& e : events) {
    if (out.size() > 1) out += ',';
    out += '[';
    out += Json(e.name).dump();
    out += ',';
    out += e.payload;
    out += ']';
  }
  out += ']';
  return out;
}

EventQueue::Counts EventQueue::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace lf::shell
