#pragma once

#include <string_view>

namespace http_client {

// PEM roots copied into the program at build time, so TLS trust does not depend on the
// user's SSL_CERT_FILE or on the system store of the machine the program runs on.
std::string_view builtin_ca_bundle();

}  // namespace http_client
