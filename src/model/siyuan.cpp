#include "model/siyuan.h"

#include "model/api_model.h"

namespace {

std::string text(const Json& value, const char* name) {
    return value.at(name).get<std::string>();
}

}  // namespace

const ModelSpec& NoteBookModel::spec() {
    static const ModelSpec spec = siyuan_base_spec(1, {"method", "notebook_id"});
    return spec;
}

NoteBookModel NoteBookModel::from(const Json& value) {
    return {text(value, "token"), value.at("toast").get<bool>(), text(value, "method"),
            text(value, "notebook_id"), endpoint_field(value, "end_point")};
}

const ModelSpec& SiyuanDatabaseModel::spec() {
    static const ModelSpec spec = siyuan_base_spec(1, {"method", "database_id"});
    return spec;
}

SiyuanDatabaseModel SiyuanDatabaseModel::from(const Json& value) {
    return {text(value, "token"), value.at("toast").get<bool>(), text(value, "method"),
            text(value, "database_id"), endpoint_field(value, "end_point")};
}

const ModelSpec& SiyuanIconModel::spec() {
    static const ModelSpec spec = siyuan_base_spec(0, {"old_icon", "new_icon"});
    return spec;
}

SiyuanIconModel SiyuanIconModel::from(const Json& value) {
    return {text(value, "token"), value.at("toast").get<bool>(), endpoint_field(value, "end_point"),
            text(value, "old_icon"), text(value, "new_icon")};
}
