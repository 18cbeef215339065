// The Trash and folder-statistics commands of the command table.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::storage {

void register_storage_commands(CommandTable& table);

}  // namespace lf::storage
