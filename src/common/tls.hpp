// Process-wide set-up of the TLS and SSH libraries, shared by start-up and every client.
#pragma once

namespace lf {

// OpenSSL, libcurl and libssh2 global initialisation; a second call is harmless.
void init_tls();

}  // namespace lf
