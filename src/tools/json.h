#pragma once
// JSON type of the service and its three text forms.
#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// Indented by four spaces, non-ASCII characters as they are (record, cache and token files).
std::string dump_pretty(const Json& value);
// One line with ", " between items and ": " after keys, non-ASCII as it is (block attributes,
// attribute-view files).
std::string dump_line(const Json& value);
// One line with ", " and ": ", non-ASCII as \u escapes (bodies sent to the remote stores).
std::string dump_line_ascii(const Json& value);
