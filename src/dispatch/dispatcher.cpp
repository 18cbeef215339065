/*
 * Looks up commands by name, runs each in its mode and carries the answer back. `handle` is the
 * entry that also answers unknown names; `dispatch` reports those by returning false. Binding
 * comes before the body in every mode, and a thrown fault becomes an error answer. Replies pass
 * through `answer_once`, so a call is not answered twice even when delivery itself throws.
 */
#include "dispatch/dispatcher.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "context/app.hpp"
#include "dispatch/binding.hpp"

namespace lf {

void CommandTable::add(CommandSpec spec) {
  // The length is used as an index into `by_length_`, so it must lie between 1 and `kMaxLen`.
  if (spec.name.empty() || spec.name.size() > kMaxLen) throw std::logic_error("bad command name " + spec.name);
  if (find(spec.name)) throw std::logic_error("duplicate command " + spec.name);
  // Each spec is allocated on its own, so pointers given out by `find` stay valid when a bucket
  // grows.
  by_length_[spec.name.size()].push_back(std::make_unique<CommandSpec>(std::move(spec)));
  ++count_;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.empty() || name.size() > kMaxLen) return nullptr;
  for (const auto& c : by_length_[name.size()])
    if (c->name == name) return c.get();
  return nullptr;
}

// Names come out by length, then in order of registration, not alphabetically.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& bucket : by_length_)
    for (const auto& c : bucket) out.push_back(c->name);
  return out;
}

std::string not_found_text(std::string_view name) {
  std::string s = "Command ";
  s.append(name).append(" not found");
  return s;
}

namespace {

// Binds and runs one call on the current thread, turning a thrown fault into its text.
Answer bind_and_run(App& app, const CommandSpec& spec, const Call& call) {
  auto bound = bind_args(spec, call.args, call.bytes_payload);
  // A binding error is passed on as it is; `fault_prefix` is only for faults thrown by the body.
  if (!bound) return Answer::failure(bound.error());
  Invocation inv{app, spec.name, std::move(bound).value()};
  try {
    return spec.body(inv);
  } catch (const std::exception& e) {
    return Answer::failure(spec.fault_prefix + e.what());
  } catch (...) {
    return Answer::failure(spec.fault_prefix + "unknown fault");
  }
}

}  // namespace

std::string undeliverable_text(std::string_view cause) {
  std::string s = "The answer could not be delivered: ";
  s.append(cause);
  return s;
}

std::string envelope_text(Answer a) {
  std::string body;
  if (a.ok && !a.value_text.empty()) {
    constexpr std::string_view head = "{\"ok\":true,\"value\":";
    // The head is 19 bytes and the closing brace one more, which makes the 20 that writers
    // reserve.
    static_assert(head.size() + 1 == kEnvelopeRoom);
    body = std::move(a.value_text);
    // A text of 1000 bytes with capacity 1020 is wrapped in place; with capacity 1019 it is copied
    // into a new buffer.
    if (body.capacity() >= body.size() + kEnvelopeRoom) {
      // Shifted within the room the writer left: no second buffer of a large text.
      body.insert(0, head);
      body += '}';
      return body;
    }
    std::string out;
    out.reserve(body.size() + kEnvelopeRoom);
    out += head;
    out += body;
    out += '}';
    return out;
  }
  Json envelope = a.ok ? Json{{"ok", true}, {"value", std::move(a.value)}} : Json{{"ok", false}, {"error", a.error}};
  // `detail` appears only when a failed command reported what it had done before.
  if (!a.ok && !a.value.is_null()) envelope["detail"] = a.value;
  return json_text_lossy(envelope);
}

// Gives the whole pages inside the buffer back to the system while the string keeps its
// allocation; the contents are lost, so `text` must not be read afterwards. The start is rounded
// up and the end down to spare neighbouring data: with 4096-byte pages, 0x1100 to 0x5200 releases
// 0x2000 to 0x5000.
void release_text_pages(std::string& text) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(text.data()) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(text.data()) + text.capacity()) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

Reply answer_once(Reply reply) {
  // Shared by all copies of the returned `Reply`, so whichever copy answers first uses up the
  // call.
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [used, reply = std::move(reply)](Answer a) {
    // The atomic exchange lets just one of several racing threads through.
    if (used->exchange(true)) return;
    std::string cause;
    try {
      reply(std::move(a));
      return;
    } catch (const std::exception& e) {
      cause = e.what();
    } catch (...) {
      cause = "unknown fault";
    }
    // The one answer this call gets; a channel that cannot carry even this has no other way.
    try {
      // Calls the inner `reply` directly, since the wrapper's flag is already set and would
      // swallow this message.
      reply(Answer::failure(undeliverable_text(cause)));
    } catch (...) {
    }
  };
}

bool Dispatcher::dispatch(Call call) {
  const CommandSpec* spec = table_->find(call.name);
  if (!spec) return false;
  call.reply = answer_once(std::move(call.reply));
  switch (spec->mode) {
    case Mode::Sync:
      call.reply(bind_and_run(app_, *spec, call));
      break;
    case Mode::Task:
      // The task keeps `this` and `spec` as plain pointers, so the dispatcher and its table must
      // outlive the tasks they start.
      app_.runtime().spawn([this, spec, call = std::move(call)]() mutable {
        call.reply(bind_and_run(app_, *spec, call));
      });
      break;
    case Mode::TaskPool:
      app_.runtime().spawn([this, spec, call = std::move(call)]() mutable {
        // Bound before a blocking job is queued, so bad arguments never take up a place in the
        // pool.
        auto bound = bind_args(*spec, call.args, call.bytes_payload);
        if (!bound) return call.reply(Answer::failure(bound.error()));
        // The job answers when it ends, so no worker thread waits on it.
        app_.runtime().spawn_blocking(
            [this, spec, reply = std::move(call.reply), args = std::move(bound).value()]() mutable {
              Invocation inv{app_, spec->name, std::move(args)};
              try {
                reply(spec->body(inv));
              } catch (const std::exception& e) {
                reply(Answer::failure(spec->fault_prefix + e.what()));
              } catch (...) {
                reply(Answer::failure(spec->fault_prefix + "unknown fault"));
              }
            });
      });
      break;
  }
  return true;
}

void Dispatcher::handle(Call call) {
  call.reply = answer_once(std::move(call.reply));
  // Copied, like the name, before `call` is moved away. Both copies share one flag.
  Reply reply = call.reply;
  std::string name = call.name;
  if (!dispatch(std::move(call))) reply(Answer::failure(not_found_text(name)));
}

}  // namespace lf
