// The transfer commands that move files: `upload_file_ftp` and `ftp_download`.
#pragma once

namespace lf {
class CommandTable;
}

namespace lf::transfer {

void register_file_transfer_commands(CommandTable& table);

}  // namespace lf::transfer
