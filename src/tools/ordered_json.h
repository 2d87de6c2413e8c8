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

// Each value of `map` turned into JSON by `value_of`, under its key, in the map's order.
template <class V, class F>
Json to_json_value(const OrderedMap<V>& map, F value_of) {
    Json::object_t members;
    members.reserve(map.size());
    for (const auto& [key, value] : map) {
        members.emplace_back(key, value_of(value));
    }
    return Json(std::move(members));
}

template <class V>
Json to_json_value(const OrderedMap<V>& map) {
    return to_json_value(map, [](const V& value) { return to_json_value(value); });
}
