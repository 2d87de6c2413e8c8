#pragma once
// Reading request bodies into declared models. A model lists its fields; validation yields the
// body reduced to those fields (defaults filled in, digit strings turned into integers) or the
// list of every failing field, which becomes the "detail" of a 422 reply.
#include <string>
#include <vector>

#include "tools/json.h"

enum class FieldType { Text, Integer, Boolean, EndPoint, Model };

// The integers an EndPoint field takes.
inline constexpr int kEndPointFirst = 0;
inline constexpr int kEndPointLast = 3;

struct ModelSpec;

struct FieldSpec {
    std::string name;
    FieldType type;
    bool required = false;
    Json default_value = nullptr;      // used when not required and absent (null: left absent)
    const ModelSpec* model = nullptr;  // for FieldType::Model
};

struct ModelSpec {
    std::vector<FieldSpec> fields;
};

struct Validation {
    Json value = Json::object();
    Json errors = Json::array();
    bool ok() const { return errors.empty(); }
};

// Validates one JSON value against a model; `loc` prefixes the error locations.
Validation validate_model(const Json& input, const ModelSpec& schema, const Json& loc);

// Parses a request body as the JSON object a model route takes: no content type or a JSON media
// type, valid JSON, an object. On failure `errors` says why and `value` is null.
Validation read_json_body(bool has_content_type, const std::string& content_type,
                          const std::string& body);
