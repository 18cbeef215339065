// One running program per configuration folder. The first start holds a lock in the folder and
// listens on a socket beside it; a later start with the same folder hands its arguments (and its
// startup-notification id) to the first and ends, so two windows never share the stores, the
// Trash and the sign-in port. Runs with their own folder (XDG_CONFIG_HOME, HOME) stay apart.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"

namespace lf {

// What a later start asked of the running program.
struct SecondStart {
  std::vector<std::string> args;  // its arguments, without the program's name
  std::string startup_id;         // its DESKTOP_STARTUP_ID, empty when none
};

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Claims `dir` for this process, or hands `request` to the program that holds it. Answers
  // the claim (this process is the one instance), or null once the holder took the request.
  // While the holder is closing (it no longer answers but still holds the lock) this waits for
  // it, up to `patience`; after that, or when the folder cannot be used, it answers the error.
  // A request longer than the holder takes (1 MiB) is refused at once.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& dir, const SecondStart& request,
                                                       std::chrono::milliseconds patience);

  // The listening socket (-1 once it stopped listening).
  int listen_fd() const { return listen_fd_; }

  // Serves later starts on a thread of its own, so a caller that connects and sends nothing
  // never holds up the window: one connection at a time, each read within `bound`; what does
  // not arrive whole in that time, or is longer than a request may be, is dropped (that start
  // tries again). `on_request` runs on that thread for every request taken and answered.
  void serve(std::function<void(SecondStart)> on_request,
             std::chrono::milliseconds bound = std::chrono::milliseconds(250));

  // Stops taking requests (when the window closes): later starts wait for this process to end.
  // Ends the serving thread first; a request it already handed on still arrives.
  void stop_listening();

 private:
  SingleInstance(int lock_fd, int dir_fd, std::string dir) : lock_fd_(lock_fd), dir_fd_(dir_fd), dir_(std::move(dir)) {}
  int lock_fd_ = -1;
  int dir_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that ends the serving thread
  std::thread server_;
  std::string dir_;
};

}  // namespace lf
