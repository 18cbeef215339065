// The sorting commands of the command table.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::media {

void register_sorter_commands(CommandTable& table);

}  // namespace lf::media
