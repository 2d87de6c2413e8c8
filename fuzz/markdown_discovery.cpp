// Picture references of a paragraph's markdown as the one reader gives them: each lies inside the
// text, after the one before, with its destination where it says; pointing the first at a new link
// changes nothing before it; the first gives a resource and its link's own file name.
#include <cstdlib>

#include "control/link_rewrite.h"
#include "entity/picture_reference.h"
#include "entity/siyuan.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_logs();
    return 0;
}

namespace {

void check_positions(const std::string& text, const std::vector<PictureReference>& found) {
    std::size_t after_last = 0;
    for (const PictureReference& reference : found) {
        const bool inside = after_last <= reference.begin &&
                            reference.begin <= reference.dest_begin &&
                            reference.dest_begin <= reference.dest_end &&
                            reference.dest_end < reference.end && reference.end <= text.size();
        if (!inside || text.compare(reference.dest_begin, reference.dest_end - reference.dest_begin,
                                    reference.destination) != 0) {
            std::abort();
        }
        after_last = reference.end;
    }
}

void check_rewrite(const std::string& text, const PictureReference& first) {
    const std::string new_link = "https://h/new%20name.png";
    const std::optional<std::string> rewritten = with_new_link(text, first.destination, new_link);
    if (!rewritten || rewritten->compare(0, first.dest_begin, text, 0, first.dest_begin) != 0 ||
        rewritten->compare(first.dest_begin, new_link.size(), new_link) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(as_text(data, size));
    const std::vector<PictureReference> found = read_picture_references(text);
    check_positions(text, found);
    if (!found.empty()) {
        check_rewrite(text, found.front());
    }
    decode_link(text);
    is_writable_web_link(text);
    SiyuanBlockResource resource(Json{{"id", "p"}, {"markdown", text}, {"title", nullptr}});
    if (resource._FindReference()) {
        resource._GetOriginFilename();
        resource.dump().dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return 0;
}
