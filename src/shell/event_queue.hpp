// Core events and command answers on their way to the page, queued from any thread and taken
// on the main thread in the order they came. Events travel as one batch per take; an answer
// waits behind the events queued before it, so the page never sees a command end before the
// events it sent on the way. A progress event still waiting is replaced by a newer one of the
// same transfer when nothing came between them; every other event stays.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"

namespace lf::shell {

class EventQueue {
 public:
  struct Event {
    std::string name, payload;  // payload: JSON text
  };
  using Answer = std::function<void()>;  // hands a command's answer to the page

  // Both answer true when the queue had no delivery pending: the caller schedules one.
  bool push(std::string_view name, const Json& payload);
  bool push_answer(Answer answer);
  bool empty() const;

  // The front of the queue: the answers at its head, or else the events up to the next answer,
  // which stay where they are unless `take_events`. `more` says something is left; when nothing
  // is, the next push asks for a new delivery.
  struct Front {
    std::vector<Event> events;
    std::vector<Answer> answers;
    bool more = false;
  };
  Front take_front(bool take_events = true);
  // The batch handing `events` to the page, in order: a JSON array of [name, payload] pairs.
  static std::string batch_for(const std::vector<Event>& events);

  struct Counts {
    size_t pushed = 0;     // events emitted
    size_t replaced = 0;   // progress events a newer one replaced before delivery
    size_t batches = 0;    // takes that carried events
    size_t largest = 0;    // most events one take carried
  };
  Counts counts() const;

 private:
  struct Entry {
    Event event;
    std::string key;  // the transfer a progress event reports on, or ""
    Answer answer;    // set for an answer, which nothing folds across
  };
  bool note_pending();
  mutable std::mutex mutex_;
  std::vector<Entry> queued_;
  bool pending_ = false;
  Counts counts_;
};

}  // namespace lf::shell
