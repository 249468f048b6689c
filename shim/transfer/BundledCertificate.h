#pragma once

#include <string>

namespace shim {

// The DER bytes of the CA certificate a caller names as "ca.pem": the bundle resource "ca.der"
// (the name's extension gives way to "der"). Empty when the bundle has no such resource.
std::string bundledCertificate(const std::string& caName);

} // namespace shim
