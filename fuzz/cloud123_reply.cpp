// Replies of the cloud drive's open platform: the envelope, folder listings and their entries.
#include <stdexcept>

#include "fuzz/fuzz_input.h"
#include "model/response.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json reply = parse_json(as_text(data, size), false);
    if (reply.is_discarded()) {
        return 0;
    }
    try {
        const Cloud123Response response(reply);
        response.info();
        response.is_reuse();
        response.last_file_id();
        for (const auto& entry : response.file_list()) {
            entry.is_live_file();
        }
    } catch (const std::exception&) {
        // A reply that does not fit raises, which ends the request.
    }
    return 0;
}
