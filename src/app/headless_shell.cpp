/*
 * Turns the dispatcher's callback style into a blocking call: the calling thread waits on a future
 * until the answer callback fulfils the promise.
 */
#include "app/headless_shell.hpp"

#include <future>

namespace lf {

Answer call_and_wait(Dispatcher& d, const std::string& name, const Json& args) {
  auto done = std::make_shared<std::promise<Answer>>();
  auto fut = done->get_future();
  d.handle(Call{name, args, false, [done](Answer a) { done->set_value(std::move(a)); }});
  return fut.get();
}

}  // namespace lf
