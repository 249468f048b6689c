#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velamo {
namespace network {

// What the trailer of a resume file records about the partial body in front of it.
struct ResumeInfo {
    std::string url;
    // The strong ETag or the Last-Modified date of the entity; a resume needs one.
    std::string validator;
    // The entity's full length, -1 when the server did not say.
    int64_t totalLength = -1;
};

// A resume file is the partial body followed by a trailer:
//   body | "url=...\nvalidator=...\ntotal=...\n" | metadata length (u32 LE) | "VLDLRES1"
// While a transfer runs the trailer follows the bytes written so far (each write carries both), so
// a file left by a kill is resumable; a finished file loses it before its rename, and a body
// without one is never resumed.
class ResumeFile {
public:
    // Longest trailer text accepted.
    static constexpr uint32_t kMaxMetadata = 64 * 1024;
    // Bytes after the metadata: its length and the magic.
    static constexpr uint32_t kFooterSize = 12;

    // `tail` is the end of a file of `fileSize` bytes (at least kMaxMetadata + kFooterSize of it
    // when the file is that long). False when the trailer is missing or malformed.
    static bool parse(std::string_view tail, uint64_t fileSize, ResumeInfo* info, uint64_t* bodyLength);
    // Reads the trailer of the file at `path`.
    static bool read(const std::string& path, ResumeInfo* info, uint64_t* bodyLength);
    // Cuts the open file `fd` to `bodyLength` bytes and appends the trailer for `info`.
    static bool writeTrailer(int fd, uint64_t bodyLength, const ResumeInfo& info);
    // The trailer bytes for `info`.
    static std::string trailer(const ResumeInfo& info);
};

} // namespace network
} // namespace velamo
