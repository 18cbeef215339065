// A later start with the same configuration folder, answered by the running window: it raises
// and focuses the window, except the login's `--minimized`, which leaves a running window as it is.
#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "app/single_instance.hpp"

namespace lf::shell {

// Serves `instance`'s later starts. Each request, read off the main loop by the instance's own
// thread, is answered on the main thread, and only while the instance still listens and
// `window` (nullptr before it exists) is there. `instance` outlives the serving.
void answer_second_starts(SingleInstance& instance, std::function<GtkWindow*()> window);

}  // namespace lf::shell
