// The naming rules: a document title and a paragraph's markdown give a file name through the
// name record; the record keeps its counts consistent whatever the names.
#include <cstdlib>

#include "entity/siyuan.h"
#include "fuzz/fuzz_input.h"
#include "tools/file.h"
#include "tools/string.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = parts_of(as_text(data, size), 3);
    SiyuanBlockResource resource(Json{{"id", "p"}, {"markdown", parts[1]}, {"title", parts[0]}});
    if (!resource._FindReference()) {
        return 0;
    }
    resource.file_md5 = get_file_info(parts[2]).md5;
    resource._GenFileName();
    const FileNameParts split = get_file_name_and_extension(resource.filename);
    add_prefix(replace_special_characters(get_true_file_name(split.name).first), parts[0]);
    // Names handed out are remembered under their digest.
    if (!Record::instance().check_exist_ori_file(resource.file_md5, resource.filename)) {
        std::abort();
    }
    return 0;
}
