// The table of named commands and the dispatcher that runs one call.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command.hpp"

namespace lf {

class CommandTable {
 public:
  // Adds a command; a name already in the table is a programming error.
  void add(CommandSpec spec);
  // Exact match: same length, same bytes.
  const CommandSpec* find(std::string_view name) const;
  size_t size() const { return count_; }
  std::vector<std::string> names() const;

 private:
  static constexpr size_t kMaxLen = 64;
  std::array<std::vector<std::unique_ptr<CommandSpec>>, kMaxLen + 1> by_length_;
  size_t count_ = 0;
};

// One call from the page: the name as sent, its arguments, and a channel taking one answer.
struct Call {
  std::string name;
  Json args;
  bool bytes_payload = false;
  Reply reply;
};

// "Command <name> not found", the shell's answer to a call the dispatcher declines.
std::string not_found_text(std::string_view name);

// Wraps a reply so that it delivers exactly one answer: later answers are dropped, and an
// answer whose delivery throws (its encoding, the channel) is replaced by one error answer,
// "The answer could not be delivered: " and the cause.
Reply answer_once(Reply reply);
std::string undeliverable_text(std::string_view cause);

// The text the page reads for an answer: {"ok":true,"value":...}, or {"ok":false,"error":...}
// with "detail" when the failure carries a value.
std::string envelope_text(Answer a);

// Gives the whole pages of a large text's buffer back to the system just before it is freed.
// Its block returns to the malloc arena of the worker that wrote it, where glibc keeps a free top
// resident below the trim threshold (common/malloc_thresholds) and malloc_trim never gives a
// worker arena's top back: without this a listing's text under that size stays resident.
void release_text_pages(std::string& text);

class Dispatcher {
 public:
  Dispatcher(App& app, std::shared_ptr<const CommandTable> table) : app_(app), table_(std::move(table)) {}

  // Takes the call when its name is in the table (true) and answers it exactly once; a sync
  // command is answered before this returns. Declines other names (false) without answering.
  bool dispatch(Call call);

  // The shell's side: dispatch, answering the not-found text for a declined call.
  void handle(Call call);

  const CommandTable& table() const { return *table_; }

 private:
  App& app_;
  std::shared_ptr<const CommandTable> table_;
};

}  // namespace lf
