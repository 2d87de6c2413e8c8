/*
 * Gives the text of a ResourceType; WEB and any unlisted value give "web".
 */
#include "define/siyuan.h"

std::string resource_type_text(ResourceType type) {
    switch (type) {
        case ResourceType::LOCAL:
            return "local";
        case ResourceType::SIYUAN:
            return "siyuan";
        case ResourceType::WEB:
            break;
    }
    return "web";
}
