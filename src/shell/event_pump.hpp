// The event pump: the core's events handed to the page on the GTK main thread, and the commands'
// answers ordered behind them. At most one batch is out at a time; no answer overtakes an event.
#pragma once
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "context/app.hpp"
#include "shell/event_queue.hpp"
#include "shell/scheme_reply.hpp"

namespace lf::shell {

// Events reach the page as the answer to the page's own request for them (kEventsPath), handed
// over from a main-loop timeout, never from inside one of the engine's own callbacks (a command
// answered in the scheme handler may emit), and one batch at a time: the next goes only when the
// page asks again, having handed the last to its listeners, so a busy page is never handed a
// backlog. Meanwhile events gather in the queue, a transfer's progress kept at its newest; a
// command's answer waits behind the events sent before it. Nothing the page runs is asked back
// for its result: the engine turns such a result into a value of a JavaScript machine of its own
// in this process, which it drops after 10 s unused and makes anew on the next result.
class EventPump : public EventSink {
 public:
  // `shows_own_page`: whether the view now shows a page of ours; events for no page of ours are
  // dropped.
  explicit EventPump(std::function<bool()> shows_own_page) : shows_own_page_(std::move(shows_own_page)) {}

  // From any thread.
  void emit(std::string_view name, const Json& payload) override;

  // Main thread from here on.
  // The page asks for events: the request waits for the next batch, and acknowledges the last.
  void take_events_request(WebKitURISchemeRequest* req, HeaderList cors);
  // A command's answer goes at once unless events sent before it are still on their way, which
  // the page then sees first.
  void answer_in_order(EventQueue::Answer answer);
  // With LF_EVENT_STATS naming a file, a line a second appended to it: what crossed to the page.
  void start_stats();

  // How often a delivery is tried: at most ten batches a second reach the page.
  static constexpr unsigned kDeliveryMs = 100;

 private:
  void schedule_delivery();
  gboolean deliver_events();
  static gboolean on_event_stats(gpointer p);

  std::function<bool()> shows_own_page_;
  EventQueue queue_;
  // The page's request waiting for events, and whether a batch was handed over that the page has
  // not yet acknowledged by asking again.
  WebKitURISchemeRequest* events_request_ = nullptr;
  HeaderList events_cors_;
  bool batch_out_ = false;
  std::chrono::steady_clock::time_point batch_sent_;
  size_t busy_polls_ = 0;  // deliveries put off because the page had not taken the last batch
  long long longest_batch_ms_ = 0;
  EventQueue::Counts stats_last_;
};

}  // namespace lf::shell
