// Small pieces shared by the transfer command layers.
#pragma once
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "context/app.hpp"
#include "dispatch/command.hpp"

namespace lf::transfer {

// A registered transfer state; start-up registers both before any command can run.
template <class T>
std::shared_ptr<T> shared(Invocation& inv) {
  auto s = inv.app.state().get<T>();
  if (!s) throw std::runtime_error("the transfer state is not registered");
  return s;
}

// A speed limit as the log lines write it: 5, 2.5, 0.125.
inline std::string mbps_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace lf::transfer
