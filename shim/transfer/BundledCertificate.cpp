/*
 * Loads a CA certificate from the main bundle as raw bytes, looking it up under the caller's name
 * with a .der extension.
 */
#include "shim/transfer/BundledCertificate.h"

#include "shim/foundation/Bundle.h"

#include <fstream>
#include <iterator>

namespace shim {

std::string bundledCertificate(const std::string& caName) {
    // Only the last dot counts: "my.ca.pem" becomes "my.ca.der", and "ca" becomes "ca.der".
    const size_t dot = caName.rfind('.');
    const std::string stem = dot == std::string::npos ? caName : caName.substr(0, dot);
    const std::string path = Bundle::mainBundle().pathForResource(stem + ".der", "");
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        return std::string();
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace shim
