// The commands of drives, import, previews, trimming and the folder generator.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::media {

void register_file_commands(CommandTable& table);

}  // namespace lf::media
