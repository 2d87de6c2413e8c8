/*
 * Checks decoded JSON against field lists and reads raw request bodies. validate_model walks a
 * schema's fields in order, filling defaults and passing present values to check_field.
 * check_field converts each value or records an error, and recurses into nested models. All
 * failures are collected rather than stopping at the first. read_json_body runs before it,
 * checking the media type, emptiness and JSON syntax.
 */
#include "model/validation.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

Json error(const char* type, Json loc, const char* msg) {
    return {{"type", type}, {"loc", std::move(loc)}, {"msg", msg}};
}

// Takes loc by value so the caller's path is untouched: ["body"] extended with "siyuan" gives
// ["body","siyuan"].
Json extend(Json loc, const std::string& name) {
    loc.push_back(name);
    return loc;
}

// Accepts signed integers, unsigned ones up to INT64_MAX, and strings of ASCII digits only, so
// "-5", "", "1.0", floats and booleans give nothing.
std::optional<long long> integer_of(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return v.get<long long>();
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u <= static_cast<unsigned long long>(INT64_MAX)) {
            return static_cast<long long>(u);
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty() || !std::all_of(s.begin(), s.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return std::nullopt;
        }
        long long out = 0;
        // from_chars reports out-of-range for digit strings past INT64_MAX, such as twenty nines,
        // and those are rejected too.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec != std::errc() || end != s.data() + s.size()) {
            return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

// Converts one present field; appends to `errors` when the value does not fit.
void check_field(const FieldSpec& field, const Json& v, const Json& loc, Validation& out) {
    switch (field.type) {
        case FieldType::Text:
            // Text and Boolean take no conversion: the string "true" fails a Boolean and the
            // number 5 fails a Text.
            if (!v.is_string()) {
                out.errors.push_back(error("string_type", loc, "Input should be a valid string"));
                return;
            }
            out.value[field.name] = v;
            return;
        case FieldType::Boolean:
            if (!v.is_boolean()) {
                out.errors.push_back(error("bool_type", loc, "Input should be a valid boolean"));
                return;
            }
            out.value[field.name] = v;
            return;
        case FieldType::Integer: {
            auto n = integer_of(v);
            if (!n) {
                out.errors.push_back(error("int_parsing", loc, "Input should be a valid integer"));
                return;
            }
            out.value[field.name] = *n;
            return;
        }
        case FieldType::EndPoint: {
            // Unlike Integer, a digit string is refused here; of the integers, 0 to 3 pass and 4
            // or -1 fail.
            const auto n = v.is_number_integer() ? integer_of(v) : std::nullopt;
            if (!n || *n < kEndPointFirst || *n > kEndPointLast) {
                out.errors.push_back(error("enum", loc, "Input should be 0, 1, 2 or 3"));
                return;
            }
            out.value[field.name] = *n;
            return;
        }
        case FieldType::Model: {
            // Passes the extended loc, so nested errors already carry their full path; the nested
            // value is kept only when every nested field passed.
            Validation nested = validate_model(v, *field.model, loc);
            for (auto& e : nested.errors) {
                out.errors.push_back(std::move(e));
            }
            if (nested.ok()) {
                out.value[field.name] = std::move(nested.value);
            }
            return;
        }
    }
}

}  // namespace

Validation validate_model(const Json& input, const ModelSpec& schema, const Json& loc) {
    Validation out;
    if (!input.is_object()) {
        out.errors.push_back(
            error("model_attributes_type", loc, "Input should be a valid dictionary or object"));
        return out;
    }
    // Only schema fields are copied, so unknown body members are dropped.
    for (const auto& field : schema.fields) {
        const Json field_loc = extend(loc, field.name);
        auto found = input.find(field.name);
        if (found == input.end()) {
            if (field.required) {
                out.errors.push_back(error("missing", field_loc, "Field required"));
            } else if (!field.default_value.is_null()) {
                out.value[field.name] = field.default_value;
            }
            continue;
        }
        check_field(field, *found, field_loc, out);
    }
    // Any error discards the partial value, so callers never see a half-filled model.
    if (!out.ok()) {
        out.value = nullptr;
    }
    return out;
}

Validation read_json_body(bool has_content_type, const std::string& content_type,
                          const std::string& body) {
    Validation out;
    out.value = nullptr;
    // Keeps the media type before any parameters, strips whitespace and lowercases it:
    // "Application/Problem+JSON; charset=utf-8" becomes "application/problem+json", which the
    // suffix rule accepts.
    std::string media = content_type.substr(0, content_type.find(';'));
    media.erase(std::remove_if(media.begin(), media.end(),
                               [](unsigned char c) { return std::isspace(c) != 0; }),
                media.end());
    std::transform(media.begin(), media.end(), media.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string prefix = "application/";
    const std::string suffix = "+json";
    // The size test needs something between prefix and suffix: "application/+json" is exactly 17
    // characters and is refused.
    const bool json_media =
        media == "application/json" ||
        (media.size() > prefix.size() + suffix.size() &&
         media.compare(0, prefix.size(), prefix) == 0 &&
         media.compare(media.size() - suffix.size(), suffix.size(), suffix) == 0);
    // Without a content-type header the body is read as JSON anyway.
    if (has_content_type && !json_media) {
        out.errors.push_back(error("model_attributes_type", Json::array({"body"}),
                                   "Input should be a valid dictionary or object"));
        return out;
    }
    if (body.empty()) {
        out.errors.push_back(error("missing", Json::array({"body"}), "Field required"));
        return out;
    }
    try {
        out.value = Json::parse(body);
    } catch (const Json::exception&) {
        out.value = nullptr;
        out.errors.push_back(error("json_invalid", Json::array({"body"}), "JSON decode error"));
    }
    return out;
}
