// minisign public keys and signatures, verified with Ed25519 through libsodium.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 digest is signed; "Ed": the file itself
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};  // over signature || trusted_comment
};

// Standard Base64 with padding; nullopt-like failure as an empty result plus false.
bool base64_decode(std::string_view text, std::string& out);
std::string base64_encode(std::string_view bytes);

// The key id the way minisign prints it: the little-endian number in upper-case hex, no leading zeros.
std::string key_id_text(const std::array<unsigned char, 8>& id);

// A two-line public-key file ("untrusted comment: ...", then the key line).
Result<PublicKey> parse_public_key_file(std::string_view text);
// The same file as one Base64 text (the form the build settings carry).
Result<PublicKey> parse_public_key_base64(std::string_view text);

// A four-line .minisig file.
Result<Signature> parse_signature_file(std::string_view text);
Result<Signature> parse_signature_base64(std::string_view text);

// Checks the key id and the trusted comment's signature, which needs none of the signed file.
Status verify_trusted_comment(const Signature& sig, const PublicKey& key);

// Checks the key id, the file signature and the trusted-comment signature.
Status verify(std::string_view data, const Signature& sig, const PublicKey& key);

}  // namespace lf::update
