/*
 * Stands in for a window shell without showing anything. Scripted picks and answers wait in two
 * queues; each dialog call records its request, takes the front entry of its queue and reports it
 * through the callback before returning. Window and web view queries answer fixed values, apart
 * from the maximized flag that toggle_maximize flips. One mutex guards the queues, the recorded
 * requests and that flag.
 */
#include "platform/shell_services.hpp"

namespace lf::platform {

// Must be queued before the dialog it is meant for opens. An empty list scripts a cancelled dialog
// and still uses up one turn.
void HeadlessShellServices::script_pick(std::vector<std::string> paths) {
  std::lock_guard lock(m_);
  picks_.push_back(std::move(paths));
}

void HeadlessShellServices::script_answer(bool yes) {
  std::lock_guard lock(m_);
  answers_.push_back(yes);
}

// Returns a copy made under the lock, so the caller can read it while further dialogs are
// recorded.
std::vector<FileDialogRequest> HeadlessShellServices::file_requests() const {
  std::lock_guard lock(m_);
  return file_requests_;
}

std::vector<MessageDialogRequest> HeadlessShellServices::message_requests() const {
  std::lock_guard lock(m_);
  return message_requests_;
}

bool HeadlessShellServices::maximized() const {
  std::lock_guard lock(m_);
  return maximized_;
}

void HeadlessShellServices::file_dialog(const std::string&, const FileDialogRequest& request,
                                        std::function<void(std::vector<std::string>)> done) {
  std::vector<std::string> pick;
  {
    std::lock_guard lock(m_);
    file_requests_.push_back(request);
    if (!picks_.empty()) {
      pick = std::move(picks_.front());
      picks_.pop_front();
    }
  }
  // Called after the lock is released: the mutex is not recursive, so a callback that opens
  // another dialog or reads the recorded requests would otherwise deadlock.
  done(std::move(pick));
}

void HeadlessShellServices::message_dialog(const std::string&, const MessageDialogRequest& request,
                                           std::function<void(bool)> done) {
  bool yes = false;
  {
    std::lock_guard lock(m_);
    message_requests_.push_back(request);
    if (!answers_.empty()) {
      yes = answers_.front();
      answers_.pop_front();
    }
  }
  // With no scripted answer left this reports false, the same as a declined question.
  done(yes);
}

Result<Json> HeadlessShellServices::window_query(const std::string& label, const std::string& query, const Json&) {
  if (label != "main") return err("window not found");
  std::lock_guard lock(m_);
  const Json size = {{"width", 1400}, {"height", 900}};
  const Json pos = {{"x", 0}, {"y", 0}};
  const Json monitor = {{"name", "headless"}, {"size", {{"width", 1920}, {"height", 1080}}}, {"position", pos},
                        {"scaleFactor", 1.0}};
  if (query == "is_maximized") return Json(maximized_);
  if (query == "is_visible" || query == "is_enabled" || query == "is_decorated" || query == "is_resizable" ||
      query == "is_closable" || query == "is_maximizable" || query == "is_minimizable")
    return Json(true);
  // Must stay below the named "is_" queries, which it would otherwise answer too. An unknown name
  // such as "is_other" gets false here, not the error at the end.
  if (query.rfind("is_", 0) == 0) return Json(false);
  if (query == "title") return Json("Lumenfold");
  if (query == "theme") return Json(nullptr);
  if (query == "scale_factor") return Json(1.0);
  if (query == "inner_size" || query == "outer_size") return size;
  if (query == "inner_position" || query == "outer_position" || query == "cursor_position") return pos;
  if (query == "current_monitor" || query == "primary_monitor" || query == "monitor_from_point") return monitor;
  if (query == "available_monitors") return Json::array({monitor});
  if (query == "get_all_windows") return Json::array({"main"});
  return err("Command " + query + " not found");
}

Status HeadlessShellServices::toggle_maximize(const std::string& label) {
  if (label != "main") return err("window not found");
  std::lock_guard lock(m_);
  maximized_ = !maximized_;
  return {};
}

Result<Json> HeadlessShellServices::webview_query(const std::string& label, const std::string& query) {
  // Answered before the label is checked, so this query works with any label.
  if (query == "get_all_webviews") return Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}});
  if (label != "main") return err("webview not found");
  if (query == "webview_position") return Json{{"x", 0}, {"y", 0}};
  if (query == "webview_size") return Json{{"width", 1400}, {"height", 900}};
  return err("Command " + query + " not found");
}

Status HeadlessShellServices::toggle_devtools(const std::string&) { return {}; }

}  // namespace lf::platform
