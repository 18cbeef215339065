// The server's host key looked up in an OpenSSH known_hosts file, read as OpenSSH reads it:
// the name is the host for port 22 and "[host]:port" for any other port; host patterns may
// be hashed ("|1|salt|hash"), hold "*" and "?" wildcards and "!" negations; a "@revoked"
// line refuses its key for the hosts it names, and "@cert-authority" lines (host
// certificates, which this client does not take) are passed over.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lf::transfer {

enum class HostKeyVerdict {
  match,      // a plain line records this key for the name
  mismatch,   // lines record another key of the same type for the name, none this key
  revoked,    // a "@revoked" line for the name holds this key
  not_found,  // nothing recorded for the name and this key type
};

struct HostKeyCheck {
  HostKeyVerdict verdict = HostKeyVerdict::not_found;
  // Not found on a port other than 22, while the bare host name (port 22) records this key.
  bool recorded_for_default_port = false;
};

// "host" for port 22, "[host]:port" otherwise; the host in lower case, as OpenSSH looks it up.
std::string known_hosts_name(std::string_view host, uint16_t port);

// `key_blob` is the server's public key in the SSH wire form (what the handshake gives).
HostKeyCheck check_host_key(std::string_view known_hosts, std::string_view host, uint16_t port,
                            std::string_view key_blob);

// The key types ("ssh-rsa", "ssh-ed25519", ...) the plain lines record for this host and
// port, in the file's order, each once: the types to ask the server for first.
std::vector<std::string> recorded_key_types(std::string_view known_hosts, std::string_view host, uint16_t port);

}  // namespace lf::transfer
