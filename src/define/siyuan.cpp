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

std::optional<ResourceType> resource_type_from_text(const std::string& text) {
    for (auto type : {ResourceType::LOCAL, ResourceType::SIYUAN, ResourceType::WEB}) {
        if (resource_type_text(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}
