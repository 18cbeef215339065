#include "shell/event_pump.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lf::shell {

void EventPump::emit(std::string_view name, const Json& payload) {
  if (queue_.push(name, payload)) schedule_delivery();
}

// Runs on the main thread, from the delivery timeout; it repeats while the page has not yet
// taken the last batch, or has not asked for the next, and something waits.
gboolean EventPump::deliver_events() {
  for (;;) {
    const bool own = shows_own_page_();
    if (batch_out_ && own) {
      // A batch the page never acknowledged (it went away) holds the answers up for not long.
      if (std::chrono::steady_clock::now() - batch_sent_ < std::chrono::seconds(2)) {
        ++busy_polls_;
        return G_SOURCE_CONTINUE;
      }
    }
    batch_out_ = false;
    // Events go into the page's waiting request; with no page of ours they are dropped.
    EventQueue::Front f = queue_.take_front(!own || events_request_);
    for (auto& answer : f.answers) answer();
    if (!f.events.empty() && own) {
      const std::string batch = EventQueue::batch_for(f.events);
      finish_request(events_request_, 200, "OK", batch, "application/json", events_cors_);
      g_object_unref(events_request_);
      events_request_ = nullptr;
      batch_out_ = true;
      batch_sent_ = std::chrono::steady_clock::now();
    }
    if (!f.more) return G_SOURCE_REMOVE;
    if (batch_out_ || (f.answers.empty() && f.events.empty())) return G_SOURCE_CONTINUE;
  }
}

void EventPump::take_events_request(WebKitURISchemeRequest* req, HeaderList cors) {
  if (events_request_) {
    // A page that reloaded asks anew; the old document's request is answered with nothing.
    finish_request(events_request_, 200, "OK", "[]", "application/json", events_cors_);
    g_object_unref(events_request_);
  }
  events_request_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req));
  events_cors_ = std::move(cors);
  if (batch_out_) {
    batch_out_ = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          batch_sent_).count();
    longest_batch_ms_ = std::max<long long>(longest_batch_ms_, ms);
  }
  if (!queue_.empty()) schedule_delivery();
}

void EventPump::schedule_delivery() {
  g_timeout_add(kDeliveryMs, +[](gpointer pump) -> gboolean { return static_cast<EventPump*>(pump)->deliver_events(); },
                this);
}

void EventPump::answer_in_order(EventQueue::Answer answer) {
  if (!batch_out_ && queue_.empty()) {
    answer();
    return;
  }
  if (queue_.push_answer(std::move(answer))) schedule_delivery();
}

void EventPump::start_stats() {
  if (std::getenv("LF_EVENT_STATS")) g_timeout_add_seconds(1, &EventPump::on_event_stats, this);
}

gboolean EventPump::on_event_stats(gpointer p) {
  auto* self = static_cast<EventPump*>(p);
  const EventQueue::Counts c = self->queue_.counts();
  std::FILE* out = std::fopen(std::getenv("LF_EVENT_STATS"), "a");
  if (!out) return G_SOURCE_REMOVE;
  std::fprintf(out, "event-stats events=%zu replaced=%zu batches=%zu largest=%zu busy_polls=%zu longest_ms=%lld\n",
               c.pushed - self->stats_last_.pushed, c.replaced - self->stats_last_.replaced,
               c.batches - self->stats_last_.batches, c.largest, self->busy_polls_, self->longest_batch_ms_);
  std::fclose(out);
  self->stats_last_ = c;
  self->busy_polls_ = 0;
  self->longest_batch_ms_ = 0;
  return G_SOURCE_CONTINUE;
}

}  // namespace lf::shell
