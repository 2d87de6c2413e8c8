// The naming rules: a document title and a paragraph's markdown give a file name through the
// name record. Whatever the input, the name holds none of the characters the kernel keeps out of
// asset names, stays within the kernel's length (before the collision suffix), and the record
// remembers it under its digest.
#include <cstdlib>
#include <string_view>

#include "entity/asset_name.h"
#include "entity/siyuan.h"
#include "fuzz/fuzz_input.h"
#include "tools/control_characters.h"
#include "tools/file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

namespace {

// The collision suffix "-<count>" may follow the limited name.
constexpr std::size_t kSuffixRoom = 21;

bool safe_in_a_link(std::string_view name) {
    constexpr std::string_view kKeptOut = "\\/:*?\"'<>|~[]()!`&{}=#%$;";
    return name.find_first_of(kKeptOut) == std::string_view::npos && !has_control_character(name) &&
           name.size() <= kMaxAssetNameBytes + kSuffixRoom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = parts_of(as_text(data, size), 3);
    SiyuanBlockResource resource(Json{{"id", "p"}, {"markdown", parts[1]}, {"title", parts[0]}});
    if (!resource._FindReference()) {
        return 0;
    }
    resource.file_md5 = get_file_info(parts[2]).md5;
    resource._GenFileName();
    // Names handed out are remembered under their digest.
    if (!safe_in_a_link(resource.filename) ||
        !Record::instance().check_exist_ori_file(resource.file_md5, resource.filename)) {
        std::abort();
    }
    return 0;
}
