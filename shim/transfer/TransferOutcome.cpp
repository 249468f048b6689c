#include "shim/transfer/TransferOutcome.h"

#include <utility>

namespace shim {

TransferOutcome TransferOutcome::failed(CURLcode code, std::string text) {
    TransferOutcome outcome;
    outcome.curlCode = code;
    outcome.errorText = std::move(text);
    return outcome;
}

} // namespace shim
