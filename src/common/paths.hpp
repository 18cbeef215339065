// Path text helpers: paths are bytes, split on '/' only, and never touch the disk here.
#pragma once
#include <string>

namespace lf {

// The path of `name` inside `dir`: one '/' between them unless `dir` already ends in one.
std::string join(const std::string& dir, const std::string& name);

// The text after the last '/' (the whole path when there is none; empty after a trailing '/').
std::string last_component(const std::string& path);

// The name a path gives its entry, ignoring trailing slashes; empty for ".", ".." and "/",
// which name no entry that could be created beside others.
std::string entry_name(std::string path);

// The folder part: "." when there is no '/', "/" for an entry at the top.
std::string parent_dir(const std::string& path);

}  // namespace lf
