// The window's place on the GTK side (its file: window_place.hpp): the window opens where it was
// left. A change of its size, place or maximized state is written a second after the last one and
// at the end, so a restart or a crash keeps it too; a maximized window keeps the place it goes back to.
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "shell/window_place.hpp"

namespace lf::shell {

class PlaceKeeper {
 public:
  // Opens `window` at the size, place and maximized state kept in `file`, and follows its
  // changes from now on; a place on no monitor now (one unplugged since) opens centred instead.
  // Main thread; the keeper outlives the window.
  void restore(GtkWindow* window, std::string file);
  // Writes the place now, when the window closes.
  void save();

 private:
  void note();

  GtkWindow* window_ = nullptr;
  std::string file_;
  WindowPlace place_;
  bool maximized_ = false;
  guint save_timer_ = 0;
};

}  // namespace lf::shell
