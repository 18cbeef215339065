// The program's full command table, assembled from every subsystem's own registration.
#pragma once
#include <memory>

#include "dispatch/dispatcher.hpp"

namespace lf {

std::shared_ptr<const CommandTable> build_command_table();

}  // namespace lf
