/*
 * Reads minisign public keys and signatures and checks downloads against them with libsodium. The
 * Base64 entry points unwrap a whole file and pass it to the file parsers, which decode the Base64
 * lines inside it a second time into fixed-size fields. Both verify functions go through
 * check_key_id first, which also initialises libsodium, and end in check_global, so an accepted
 * signature has its trusted comment confirmed as well.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace lf::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines are views into text, which must outlive them. "a\r\nb\n" gives "a" and "b": the
// carriage return is cut, and a final newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool ensure_sodium() {
  // A function-local static runs the initialisation once, even with several threads; sodium_init
  // returns 1 when it was done before, so only negative values mean failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool base64_decode(std::string_view text, std::string& out) {
  // Three bytes for every four characters, plus room for a partial group: 56 characters reserve 45
  // bytes, and the real length is set after decoding.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium may stop at a foreign character and still report
  // success; comparing end with the end of the text catches that.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length from libsodium counts the NUL, which does not belong in the string.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The id is stored with its lowest byte first, so it is printed from the back: bytes 01 00 00 00
  // 00 00 00 00 give 0000000000000001, shortened to "1".
  for (int i = 7; i >= 0; --i) {
    out += hex[id[i] >> 4];
    out += hex[id[i] & 15];
  }
  const size_t first = out.find_first_not_of('0');  // minisign prints the id without leading zeros
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return err("The update public key is not a minisign public-key file.");
  std::string raw;
  // 42 bytes are the 2 of the algorithm tag, 8 of key id and 32 of key, which the copies below
  // take from offsets 2 and 10.
  if (!base64_decode(lines[1], raw) || raw.size() != 42 || raw.compare(0, 2, "Ed") != 0)
    return err("The update public key is not a minisign Ed25519 public key.");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view text) {
  if (text.empty()) return err("No update public key is configured in this build.");
  std::string file;
  if (!base64_decode(text, file)) return err("The update public key is not valid Base64.");
  return parse_public_key_file(file);
}

Result<Signature> parse_signature_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return err("The update signature is not a minisign signature file.");
  std::string raw, global;
  // 74 bytes are tag, key id and a 64-byte signature, so the copies below stay within raw.
  if (!base64_decode(lines[1], raw) || raw.size() != 74)
    return err("The update signature is not a minisign signature file.");
  Signature sig;
  // The tags differ only in case: "ED" means the signature covers a hash of the file, "Ed" the
  // file itself.
  if (raw.compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (raw.compare(0, 2, "Ed") == 0) sig.prehashed = false;
  else return err("The update signature uses an unknown algorithm.");
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  // Kept without its prefix, because the global signature covers only the text after it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!base64_decode(lines[3], global) || global.size() != 64)
    return err("The update signature's trusted comment has no valid signature.");
  std::memcpy(sig.global_signature.data(), global.data(), 64);
  return sig;
}

Result<Signature> parse_signature_base64(std::string_view text) {
  std::string file;
  if (!base64_decode(text, file)) return err("The update signature is not valid Base64.");
  return parse_signature_file(file);
}

namespace {

Status check_key_id(const Signature& sig, const PublicKey& key) {
  if (!ensure_sodium()) return err("The signature library could not be initialised.");
  // Compared before any signature, so a download signed with a different key gets a message naming
  // both ids and not a plain mismatch.
  if (sig.key_id != key.key_id)
    return err("The update is signed with another key (key id " + key_id_text(sig.key_id) +
               ") than the one this build trusts (key id " + key_id_text(key.key_id) + ").");
  return {};
}

Status check_global(const Signature& sig, const PublicKey& key) {
  // The signed message is the 64 signature bytes followed by the comment, so a 20-byte comment
  // makes 84 bytes. This ties the comment to one signature; it cannot be moved to another.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return err("The update signature's trusted comment has been altered.");
  return {};
}

}  // namespace

// Works without the download, so success says nothing about the file's bytes; that takes verify.
Status verify_trusted_comment(const Signature& sig, const PublicKey& key) {
  if (auto s = check_key_id(sig, key); !s) return s;
  return check_global(sig, key);
}

Status verify(std::string_view data, const Signature& sig, const PublicKey& key) {
  if (auto s = check_key_id(sig, key); !s) return s;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // An unkeyed BLAKE2b hash of 64 bytes, the longest size libsodium offers; a shorter digest
    // would not match what minisign signed.
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return err("The update's signature does not match its download.");
  return check_global(sig, key);
}

}  // namespace lf::update
