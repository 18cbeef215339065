// The property lookups' commands: the safety tier and the gallery probe of an address.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::lookups {

void register_lookups_commands(CommandTable& table);

}  // namespace lf::lookups
