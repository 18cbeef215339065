// The file-transfer commands of the table (connection, listing, remote operations, steering
// of running transfers, local drives) and the idle watchdog.
#pragma once

namespace lf {
class App;
class CommandTable;
}  // namespace lf

namespace lf::transfer {

struct FtpState;

void register_transfer_commands(CommandTable& table);

// Watches the connection once a second and drops it after the idle limit without activity,
// sending `logged-out` once; ends when the state's `connected` flag is cleared.
void start_idle_watchdog(App& app, const FtpState& state);

}  // namespace lf::transfer
