#include "tools/json.h"

namespace {

void write_line(const Json& value, bool ascii, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            out += first ? "" : ", ";
            first = false;
            out += Json(key).dump(-1, ' ', ascii);
            out += ": ";
            write_line(item, ascii, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            out += first ? "" : ", ";
            first = false;
            write_line(item, ascii, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', ascii);
    }
}

}  // namespace

std::string dump_pretty(const Json& value) {
    return value.dump(4, ' ', false);
}

std::string dump_line(const Json& value) {
    std::string out;
    write_line(value, false, out);
    return out;
}

std::string dump_line_ascii(const Json& value) {
    std::string out;
    write_line(value, true, out);
    return out;
}
