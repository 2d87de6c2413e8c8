#include "tools/json.h"

#include <cstdint>
#include <stdexcept>

namespace {

void write_line(const Json& value, bool ascii, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            out += first ? "" : ", ";
            first = false;
            // Wrapping the key as a Json string gives it the same quoting and escaping as string
            // values.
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

long long integer_at(const Json& object, const char* name) {
    const Json& value = object.at(name);
    // Unsigned values above INT64_MAX are refused before the conversion. Fractions fail
    // is_number_integer, and a missing member makes at() raise.
    const bool fits = value.is_number_integer() &&
                      (!value.is_number_unsigned() ||
                       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
    if (!fits) {
        throw std::invalid_argument(std::string("the reply's ") + name + " is not a whole number");
    }
    return value.get<long long>();
}
