// lumenfold-invoke: runs commands through the real start-up and dispatcher without a window.
//   lumenfold-invoke <command> '<json args>' [<command> '<json args>' ...]
// A command written "&name" is started without waiting for its answer, so a later command
// (a cancel, say) can reach it while it runs; every answer is awaited before exit.
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>

#include "app/headless_shell.hpp"
#include "common/log.hpp"
#include "common/malloc_thresholds.hpp"
#include "dispatch/binding.hpp"

namespace {

class PrintingSink : public lf::EventSink {
 public:
  void emit(std::string_view name, const lf::Json& payload) override {
    lf::log_line("EVENT " + std::string(name) + " " + lf::json_text_lossy(payload));
  }
};

// An answer already written as text (a large listing's) is printed as it is, not copied.
void print_answer(const lf::Answer& a) {
  if (!a.ok) lf::log_line("ERR " + a.error);
  else if (a.value_text.empty()) lf::log_line(lf::json_text_lossy(a.value));
  else lf::log_line(a.value_text);
}

int usage() {
  std::fputs("usage: lumenfold-invoke <command> '<json args>' [<command> '<json args>' ...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  lf::use_fixed_malloc_thresholds();  // the commands run as in the program
  std::vector<std::pair<std::string, std::string>> calls;
  int first = 1;
  while (first < argc && std::string(argv[first]) == "--minimized") ++first;  // passes through to start-up
  if ((argc - first) % 2 != 0 || argc == first) return usage();
  for (int i = first; i < argc; i += 2) calls.emplace_back(argv[i], argv[i + 1]);

  PrintingSink sink;
  lf::HeadlessShell shell(
      [&](lf::App&, lf::Dispatcher& d) {
        bool failed = false;
        std::mutex m;
        std::vector<std::future<void>> pending;
        for (auto& [name, text] : calls) {
          const bool detach = !name.empty() && name[0] == '&';
          const std::string cmd = detach ? name.substr(1) : name;
          lf::Json args;
          lf::DuplicateKey dup;
          try {
            args = text.empty() ? lf::Json::object() : lf::parse_json_rejecting_duplicate_keys(text, dup);
          } catch (const std::exception& e) {
            lf::log_line("ERR the arguments of " + name + " are not JSON: " + e.what());
            failed = true;
            continue;
          }
          if (dup.found) {
            // Refused like any argument that cannot be read: no work is done.
            lf::log_line("ERR " + lf::invalid_args_text(dup.top_level, cmd, "duplicate field `" + dup.key + "`"));
            failed = true;
            continue;
          }
          auto done = std::make_shared<std::promise<void>>();
          auto fut = done->get_future();
          d.handle(lf::Call{cmd, args, false, [&, done](lf::Answer a) {
                              {
                                std::lock_guard lock(m);
                                if (!a.ok) failed = true;
                              }
                              print_answer(a);
                              done->set_value();
                            }});
          if (detach) pending.push_back(std::move(fut));
          else fut.wait();
        }
        for (auto& f : pending) f.wait();
        return failed ? 1 : 0;
      },
      &sink);
  return lf::run(shell, argc, argv);
}
