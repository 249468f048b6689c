// Parses arbitrary bytes as XML and checks the event stream: every string is readable for its
// whole length, attributes come in name/value pairs, and element ends match their starts.
#include "platform/SAXDelegator.h"
#include "platform/SAXParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CheckingDelegator : public velamo::SAXDelegator {
public:
    std::vector<std::string> open;
    size_t touched = 0;

    void startElement(void*, const char* name, const char** atts) override {
        open.emplace_back(name);
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (atts[i + 1] == nullptr) {
                std::abort();
            }
            touched += std::strlen(atts[i]) + std::strlen(atts[i + 1]);
        }
    }
    void endElement(void*, const char* name) override {
        if (open.empty() || open.back() != name) {
            std::abort();
        }
        open.pop_back();
    }
    void textHandler(void*, const char* s, int len) override {
        if (len < 0) {
            std::abort();
        }
        touched += std::string(s, size_t(len)).size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velamo::SAXParser parser;
    CheckingDelegator delegator;
    parser.setDelegator(&delegator);
    if (!parser.parse(reinterpret_cast<const char*>(data), size) || !delegator.open.empty()) {
        std::abort();
    }
    return 0;
}
