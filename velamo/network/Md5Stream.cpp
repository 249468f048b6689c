/*
 * Feeds bytes to an OpenSSL digest whose context doubles as the success flag: a failed step frees
 * it, after which update returns false and finishHex returns an empty string.
 */
#include "network/Md5Stream.h"

#include <openssl/evp.h>

namespace velamo {
namespace network {

void Md5Stream::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Md5Stream::Md5Stream() : _context(EVP_MD_CTX_new()) {
    if (_context && EVP_DigestInit_ex(_context.get(), EVP_md5(), nullptr) != 1) {
        _context.reset();
    }
}

Md5Stream::~Md5Stream() = default;

bool Md5Stream::update(const void* bytes, size_t length) {
    if (_context && EVP_DigestUpdate(_context.get(), bytes, length) != 1) {
        _context.reset();
    }
    return _context != nullptr;
}

std::string Md5Stream::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = _context && EVP_DigestFinal_ex(_context.get(), digest, &length) == 1;
    // Freed after success too, so a second call returns an empty string.
    _context.reset();
    if (!done) {
        return {};
    }
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3f becomes "3" then "f", and MD5's 16 bytes give 32 digits.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

} // namespace network
} // namespace velamo
