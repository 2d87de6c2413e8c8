// The first picture reference of a paragraph's markdown, its link and the link's own file name.
#include "entity/siyuan.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SiyuanBlockResource resource(
        Json{{"id", "p"}, {"markdown", std::string(as_text(data, size))}, {"title", nullptr}});
    if (resource._FindReference()) {
        resource._GetOriginFilename();
        resource.dump().dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return 0;
}
