#pragma once

// MD5 of bytes that arrive in pieces: a file read in fixed buffers, a body as it is written.

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace velamo {
namespace network {

class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // False once any step failed; the sum is then empty.
    bool update(const void* bytes, size_t length);
    // The MD5 of every byte given, as 32 lower-case hex digits; empty after a failure. Ends the stream.
    std::string finishHex();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> _context;
};

} // namespace network
} // namespace velamo
