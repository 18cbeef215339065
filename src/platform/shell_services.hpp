// What the platform layer needs from the window shell: native dialogs, window and web view
// state. The GTK shell implements it; the headless one answers from a script for tests.
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::platform {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogRequest {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
  MessageButtons buttons = MessageButtons::Ok;
  std::string ok_label;
  std::string cancel_label;
};

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Shows a file or folder chooser over the window and calls `done` once, on the shell's
  // thread, with the chosen paths (empty when cancelled).
  virtual void file_dialog(const std::string& window_label, const FileDialogRequest& request,
                           std::function<void(std::vector<std::string>)> done) = 0;
  // Shows a message or question; `done(true)` for the OK/Yes button.
  virtual void message_dialog(const std::string& window_label, const MessageDialogRequest& request,
                              std::function<void(bool)> done) = 0;
  // A read-only window query ("is_maximized", "inner_size", "title", ...).
  virtual Result<Json> window_query(const std::string& label, const std::string& query, const Json& args) = 0;
  virtual Status toggle_maximize(const std::string& label) = 0;
  // "get_all_webviews", "webview_position", "webview_size".
  virtual Result<Json> webview_query(const std::string& label, const std::string& query) = 0;
  virtual Status toggle_devtools(const std::string& label) = 0;
};

// No window: dialogs answer scripted picks and answers in order (cancel when none is left),
// and the window "main" has a fixed state.
class HeadlessShellServices : public ShellServices {
 public:
  void script_pick(std::vector<std::string> paths);
  void script_answer(bool yes);
  std::vector<FileDialogRequest> file_requests() const;
  std::vector<MessageDialogRequest> message_requests() const;
  bool maximized() const;

  void file_dialog(const std::string& window_label, const FileDialogRequest& request,
                   std::function<void(std::vector<std::string>)> done) override;
  void message_dialog(const std::string& window_label, const MessageDialogRequest& request,
                      std::function<void(bool)> done) override;
  Result<Json> window_query(const std::string& label, const std::string& query, const Json& args) override;
  Status toggle_maximize(const std::string& label) override;
  Result<Json> webview_query(const std::string& label, const std::string& query) override;
  Status toggle_devtools(const std::string& label) override;

 private:
  mutable std::mutex m_;
  std::deque<std::vector<std::string>> picks_;
  std::deque<bool> answers_;
  std::vector<FileDialogRequest> file_requests_;
  std::vector<MessageDialogRequest> message_requests_;
  bool maximized_ = false;
};

}  // namespace lf::platform
