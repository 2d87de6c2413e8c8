/*
 * Maps each EndPoint to its upper-case name and derives the log text and the lower-case name from
 * that name. NONE, and any value outside the enum, give "NONE".
 */
#include "define/interface.h"

#include <algorithm>
#include <cctype>

std::string endpoint_name(EndPoint point) {
    switch (point) {
        case EndPoint::CLOUD_123:
            return "CLOUD_123";
        case EndPoint::PICGO:
            return "PICGO";
        case EndPoint::SIYUAN:
            return "SIYUAN";
        case EndPoint::NONE:
            break;
    }
    return "NONE";
}

std::string endpoint_log_text(EndPoint point) {
    return "EndPoint." + endpoint_name(point);
}

std::string endpoint_lower_name(EndPoint point) {
    std::string name = endpoint_name(point);
    // Each byte is lowered as an unsigned char, so "CLOUD_123" becomes "cloud_123".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}
