// Process-wide set-up of the TLS and SSH libraries, shared by start-up and every client.
#pragma once

namespace lf {

// OpenSSL and libssh2 global initialisation, done by the first client (a command that makes
// no connection never loads either library); a second call is harmless.
void init_crypto();

// init_crypto and libcurl's global initialisation: every client calls it before its first
// handle (libcurl is loaded then, not at start-up); a second call is harmless.
void init_tls();

// Every TLS peer is checked: the chain and the host name, against the system's roots or those
// the standard OpenSSL variables name (libcurl ignores SSL_CERT_FILE and SSL_CERT_DIR on its own,
// because the distribution builds in its bundle path).
void verify_tls_peer(void* curl_easy_handle);

// What every HTTP client of ours sets on a handle: the peer check above, no signals (the
// clients run on worker threads), 30 s to connect, and a stalled peer failing after
// `stall_seconds` without a byte instead of hanging.
void set_client_limits(void* curl_easy_handle, long stall_seconds);

}  // namespace lf
