// Every command of the media subsystem: sorting, drives and files, and the stream server's port.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::media {

void register_media_commands(CommandTable& table);

}  // namespace lf::media
