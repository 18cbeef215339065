// The calendar subsystem's commands: the token file's four commands and the sign-in receiver.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::calendar {

void register_calendar_commands(CommandTable& table);

}  // namespace lf::calendar
