#include "lookups/lookups_commands.hpp"

#include "dispatch/dispatcher.hpp"
#include "lookups/gallery.hpp"
#include "lookups/safety.hpp"

namespace lf::lookups {

void register_lookups_commands(CommandTable& table) {
  table.add({.name = "calculate_safety_tier", .mode = Mode::Task, .params = {{"address", Kind::Text}},
             .body = [](Invocation& inv) { return Answer::from(calculate_safety_tier(inv.args.text("address"))); }});

  table.add({.name = "probe_galleries", .mode = Mode::Task, .params = {{"address", Kind::Text}},
             .body = [](Invocation& inv) { return Answer::success(Json(probe_galleries(inv.args.text("address")))); }});
}

}  // namespace lf::lookups
