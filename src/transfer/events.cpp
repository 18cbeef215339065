/*
 * Packs its arguments unchanged into flat JSON objects; sending them under an event name is left
 * to the caller.
 */
#include "transfer/events.hpp"

namespace lf::transfer {

Json log_payload(const std::string& message, const std::string& log_type) {
  Json j = Json::object();
  j["message"] = message;
  j["log_type"] = log_type;
  return j;
}

Json file_done_payload(const std::string& local_path, const std::string& relative_path, uint64_t size,
                       bool skipped) {
  Json j = Json::object();
  j["local_path"] = local_path;
  j["relative_path"] = relative_path;
  // Goes out as a JSON number, not as text.
  j["size"] = size;
  j["skipped"] = skipped;
  return j;
}

}  // namespace lf::transfer
