/*
 * Passes one new table through each subsystem's registration function in turn, then returns it as
 * a pointer to const, so the dispatcher that start-up creates from it can look commands up but not
 * add to them.
 */
#include "app/command_table.hpp"

#include "calendar/calendar_commands.hpp"
#include "core/core_commands.hpp"
#include "lookups/lookups_commands.hpp"
#include "media/media_commands.hpp"
#include "storage/storage_commands.hpp"
#include "transfer/commands.hpp"
#include "transfer/file_transfer_commands.hpp"

namespace lf {

std::shared_ptr<const CommandTable> build_command_table() {
  auto t = std::make_shared<CommandTable>();
  core::register_core_commands(*t);
  storage::register_storage_commands(*t);
  media::register_media_commands(*t);
  transfer::register_transfer_commands(*t);
  transfer::register_file_transfer_commands(*t);
  calendar::register_calendar_commands(*t);
  lookups::register_lookups_commands(*t);
  return t;
}

}  // namespace lf
