// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lf::update {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; ignored by comparison
};

// Strict form: no leading "v", no leading zeros in numeric parts, no empty identifiers.
std::optional<Version> parse_version(std::string_view text);

// <0, 0, >0 by precedence: numbers first, then a pre-release sorts before its release,
// numeric identifiers below alphanumeric ones, a longer list above its prefix.
int compare(const Version& a, const Version& b);

}  // namespace lf::update
