#pragma once
// JSON objects built from an OrderedMap. The keys of an OrderedMap are unique already, so the
// members are appended directly instead of through the linear key search of ordered_json, which
// would make large reports quadratic.
#include <utility>

#include "tools/json.h"
#include "tools/ordered_map.h"

template <class V>
Json to_json_value(const V& value) {
    return Json(value);
}

template <class V>
Json to_json_value(const OrderedMap<V>& map) {
    Json::object_t members;
    members.reserve(map.size());
    for (const auto& [key, value] : map) {
        members.emplace_back(key, to_json_value(value));
    }
    return Json(std::move(members));
}
