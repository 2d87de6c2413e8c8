#pragma once
// Picture bytes for tests: the service takes only bytes that begin as a picture does.
#include <string>
#include <string_view>

namespace stub {

// The PNG signature followed by `tail`: a different tail, a different picture.
inline std::string png(std::string_view tail) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(tail);
}

}  // namespace stub
