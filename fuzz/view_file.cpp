// Attribute-view files as the service reads them and writes them back: any text either fails to
// parse or survives every writer unchanged in meaning.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/json.h"

namespace {

void same_after(const Json& value, const std::string& written) {
    if (parse_json(written) != value) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json view = parse_json(as_text(data, size), false);
    if (view.is_discarded()) {
        return 0;
    }
    same_after(view, dump_line(view));
    same_after(view, dump_line_ascii(view));
    same_after(view, dump_pretty(view));
    return 0;
}
