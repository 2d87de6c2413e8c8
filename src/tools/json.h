#pragma once
// JSON type of the service and its three text forms.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Indented by four spaces, non-ASCII characters as they are (record, cache and token files).
std::string dump_pretty(const Json& value);
// One line with ", " between items and ": " after keys, non-ASCII as it is (block attributes,
// attribute-view files).
std::string dump_line(const Json& value);
// One line with ", " and ": ", non-ASCII as \u escapes (bodies sent to the remote stores).
std::string dump_line_ascii(const Json& value);

// Reading JSON from peers, callers and files, whatever its shape. Nesting deeper than
// kMaxJsonDepth is a parse error: deeper values would exhaust the stack when they are copied or
// written out again. Objects with many members are built in linear time (the member lookup of
// the ordered JSON type is a linear search). As Json::parse: invalid or too deeply nested text
// raises Json::parse_error, or, with `allow_exceptions` false, gives a discarded value.
inline constexpr std::size_t kMaxJsonDepth = 256;
Json parse_json(std::string_view text, bool allow_exceptions = true);

// The member `name` of a peer's reply as a whole number. A member that is missing, not a number,
// a fraction or beyond the range of long long raises: converting such a value would be undefined.
long long integer_at(const Json& object, const char* name);
