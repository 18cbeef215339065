// minisign signatures and public keys as files, as Base64 texts, and verified against each other.
#include "fuzz_input.hpp"
#include "update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf::update;
  const std::string_view text = lf::fuzz::text_of(data, size);
  // A signature, then optionally a key after a NUL byte, then the signed data after another.
  const size_t a = text.find('\0');
  const std::string_view sig_text = text.substr(0, a);
  const std::string_view rest = a == std::string_view::npos ? std::string_view() : text.substr(a + 1);
  const size_t b = rest.find('\0');
  const std::string_view key_text = rest.substr(0, b);
  const std::string_view signed_data = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
  auto sig = parse_signature_file(sig_text);
  (void)parse_signature_base64(sig_text);
  auto key = parse_public_key_file(key_text);
  (void)parse_public_key_base64(key_text);
  (void)parse_public_key_file(sig_text);
  std::string decoded;
  (void)base64_decode(sig_text, decoded);
  if (sig && key) {
    (void)verify_trusted_comment(*sig, *key);
    (void)verify(signed_data, *sig, *key);
    (void)key_id_text(sig->key_id);
  }
  return 0;
}
