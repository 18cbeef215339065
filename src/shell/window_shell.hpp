// The window shell on GTK 3 + WebKitGTK 4.1: the window "main" and its one view, their set-up,
// painting, close keys, automation and navigation policy. Around it: the own scheme and the bridge
// (page_server.hpp), the core's events (event_pump.hpp), the window's place (place_keeper.hpp)
// and later starts (second_start.hpp).
#pragma once

namespace lf::shell {

// Lets WebKit's WebDriver drive the program: the driver starts it with this argument.
inline constexpr const char* kAutomationFlag = "--automation";

}  // namespace lf::shell

// The program's window entry, called by main.
int run_window(int argc, char** argv);
