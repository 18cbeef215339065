/*
 * Answers a request for a UI file from the table built into the program. The path is decoded and
 * looked up with fallbacks, and the bytes found are decompressed. An HTML page also gets fresh
 * nonces in place of its placeholders, and the same nonces, with the table's script hashes, are
 * merged into the parsed content security policy, so the page and its policy must be sent
 * together.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/random_bytes.hpp"
#include "common/url_text.hpp"
#include "common/utf8.hpp"

namespace lf::shell {
namespace {

// Binary search: the table must be sorted by the byte order of its keys, or files that are present
// are not found.
const EmbeddedFile* find(const EmbeddedTable& t, std::string_view key) {
  const EmbeddedFile* end = t.files + t.count;
  const EmbeddedFile* it =
      std::lower_bound(t.files, end, key, [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  return it != end && it->key == key ? it : nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& f) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t avail_in = f.size;
  const uint8_t* next_in = f.data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buf[64 * 1024];
  // The whole input is given at once, so a request for more input means cut-off data; it ends the
  // loop and counts as failure. Output comes in pieces of up to 64 KiB, and a full buffer only
  // leads to another round.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  // Freed before the result is checked, so failure and success both release the decoder.
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string random_nonce() {
  uint64_t n = 0;
  // Throws rather than let a page go out with a nonce that can be predicted.
  if (!random_bytes(&n, sizeof n)) throw std::runtime_error("no random source");
  return std::to_string(n);
}

// Replaces each placeholder with its own fresh nonce; answers the nonces in order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  size_t pos = 0;
  while ((pos = page.find(placeholder, pos)) != std::string::npos) {
    nonces.push_back(random_nonce());
    page.replace(pos, placeholder.size(), nonces.back());
    // Continues behind the inserted nonce, so the search does not go over replaced text again.
    pos += nonces.back().size();
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// "img-src *; ;font-src a b" gives img-src with one source and font-src with two; the empty part
// between the semicolons is dropped.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto semi = policy.find(';');
    std::string_view part = policy.substr(0, semi);
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    Directive d;
    size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
      size_t j = i;
      while (j < part.size() && part[j] != ' ' && part[j] != '\t') ++j;
      if (j > i) {
        if (d.name.empty()) d.name = std::string(part.substr(i, j - i));
        else d.sources.emplace_back(part.substr(i, j - i));
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

void extend(std::vector<Directive>& policy, const std::string& name, const std::vector<std::string>& nonces,
            const std::vector<std::string_view>& hashes) {
  // With nothing to add the directive is not created, so default-src, if given, keeps governing
  // that kind of source.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back({name, {}});
    it = std::prev(policy.end());
  }
  // A directive of its own takes the place of default-src for its kind, so without 'self' a newly
  // made one would block the program's own script or style files.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
    it->sources.emplace_back("'self'");
  for (const auto& n : nonces) it->sources.push_back("'nonce-" + n + "'");
  for (const auto& h : hashes) it->sources.emplace_back(h);
}

std::string write_policy(const std::vector<Directive>& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace

// The ending is compared case-sensitively: "/a.png" is image/png, "/a.PNG" falls through to
// application/octet-stream.
std::string_view content_type_for(std::string_view key) {
  const auto dot = key.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "json") return "application/json";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::optional<ServedFile> serve_embedded(const EmbeddedTable& table, std::string_view request_path,
                                         std::string_view policy) {
  std::string key = lossy_utf8(percent_decode(request_path));
  // The leading slash matches the form of the table's keys and keeps `key` from being empty, which
  // key.back() below relies on.
  if (key.empty() || key[0] != '/') key.insert(key.begin(), '/');
  const EmbeddedFile* f = find(table, key);
  if (!f) f = find(table, key + ".html");
  // "/docs" and "/docs/" both lead to "/docs/index.html" here. A path that matches nothing gets
  // the start page instead, so the result is empty only when that is absent too or decompression
  // fails.
  if (!f) f = find(table, (key.back() == '/' ? key.substr(0, key.size() - 1) : key) + "/index.html");
  if (!f) f = find(table, "/index.html");
  if (!f) return std::nullopt;
  auto bytes = decompress(*f);
  if (!bytes) return std::nullopt;

  ServedFile out;
  out.key = std::string(f->key);
  out.content_type = std::string(content_type_for(f->key));
  out.body = std::move(*bytes);
  if (f->key.ends_with(".html")) {
    auto directives = parse_policy(policy);
    const auto style_nonces = fill_nonces(out.body, kStyleNoncePlaceholder);
    const auto script_nonces = fill_nonces(out.body, kScriptNoncePlaceholder);
    std::vector<std::string_view> hashes(table.script_hashes, table.script_hashes + table.script_hash_count);
    extend(directives, "script-src", script_nonces, hashes);
    // The table's hashes are for scripts, so styles are allowed by nonce alone.
    extend(directives, "style-src", style_nonces, {});
    out.csp = write_policy(directives);
  }
  return out;
}

}  // namespace lf::shell
