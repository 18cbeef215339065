#include "support/notify_standin.hpp"

namespace lf::test {

NotifyStandin::NotifyStandin() : StandinProcess("notify_standin.py", {"port"}, "notification") {}

void NotifyStandin::push(const nlohmann::json& message) const { post_json(url("/standin/push"), message.dump()); }

}  // namespace lf::test
