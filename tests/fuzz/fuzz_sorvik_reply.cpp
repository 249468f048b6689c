// Decodes arbitrary channel-server reply bodies, and checks that a request body the client
// encodes from the input (as a text member) decodes back to the same member.
#include "SorvikSdk/SDK/api/SorvikDataFunc.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "velamo/base/vlUTF8.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The scramble table the seeds were made with (tests/fixtures/fuzz/sorvik_reply/README).
const char kTable[] = "Q7w!Ee#R4t$Yu%Io^PaSd*Fg(Hj)Kl-Zx_Cv+Bn=Mq[W8r]T2y{U5i}O9p;A6s:D";

SorvikDataFunc::Alphabet alphabet() {
    SorvikDataFunc::Alphabet entries;
    for (const char* c = kTable; *c != 0; ++c) {
        entries.emplace_back(1, *c);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SorvikDataFunc::Alphabet table = alphabet();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    SorvikDataFunc::decodingJSON(bytes, table);
    std::u16string checked;
    if (velamo::StringUtils::UTF8ToUTF16(bytes, checked)) {
        auto body = SorvikDataFunc::codingJSON(sorvik::makeDict({{"v", sorvik::text(bytes)}}), table);
        if (!body || sorvik::textMember(SorvikDataFunc::decodingJSON(*body, table), "v") != bytes) {
            std::abort();
        }
    }
    return 0;
}
