// The window shell on GTK 3 + WebKitGTK 4.1: the window "main", the application's own
// scheme serving the embedded UI, the command bridge and the core's events.
#pragma once

namespace lf::shell {

// Lets WebKit's WebDriver drive the program: the driver starts it with this argument.
inline constexpr const char* kAutomationFlag = "--automation";

}  // namespace lf::shell

// The program's window entry, called by main.
int run_window(int argc, char** argv);
