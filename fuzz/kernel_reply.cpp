// Replies of the note application's kernel to a paragraph query: the rows as discovery reads them.
#include "entity/siyuan.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const Json reply = parse_json(as_text(data, size));
        for (const Json& row : reply.at("data")) {
            SiyuanBlockResource resource(row);
            if (resource._FindReference()) {
                resource._GetOriginFilename();
            }
        }
    } catch (const Json::exception&) {
        // A reply that does not fit ends the request; that is the expected outcome.
    }
    return 0;
}
