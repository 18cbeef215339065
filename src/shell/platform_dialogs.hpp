// The window shell's side of the platform layer on GTK 3 + WebKitGTK 4.1: native dialogs,
// the window's state and the web view's developer tools. Called on the GTK main thread.
#pragma once
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

#include "platform/shell_services.hpp"

namespace lf::shell {

class GtkShellServices : public platform::ShellServices {
 public:
  // How to find the window and the web view with a label (nullptr: none).
  GtkShellServices(std::function<GtkWindow*(const std::string&)> window_for,
                   std::function<WebKitWebView*(const std::string&)> view_for)
      : window_for_(std::move(window_for)), view_for_(std::move(view_for)) {}

  void file_dialog(const std::string& window_label, const platform::FileDialogRequest& request,
                   std::function<void(std::vector<std::string>)> done) override;
  void message_dialog(const std::string& window_label, const platform::MessageDialogRequest& request,
                      std::function<void(bool)> done) override;
  Result<Json> window_query(const std::string& label, const std::string& query, const Json& args) override;
  Status toggle_maximize(const std::string& label) override;
  Result<Json> webview_query(const std::string& label, const std::string& query) override;
  Status toggle_devtools(const std::string& label) override;

 private:
  std::function<GtkWindow*(const std::string&)> window_for_;
  std::function<WebKitWebView*(const std::string&)> view_for_;
  bool devtools_open_ = false;
};

}  // namespace lf::shell
