/*
 * Builds the schemas of the document, database and icon routes from the shared base fields plus
 * each route's texts and dry_run, and reads validated bodies back into their structs.
 */
#include "model/siyuan.h"

#include "model/api_model.h"

namespace {

std::string text(const Json& value, const char* name) {
    return value.at(name).get<std::string>();
}

bool dry_run_of(const Json& value) {
    return value.at("dry_run").get<bool>();
}

ModelSpec with_dry_run(ModelSpec schema) {
    schema.fields.push_back(dry_run_field());
    return schema;
}

}  // namespace

const ModelSpec& NoteBookModel::schema() {
    // The default end point is 1 here and for databases, and 0 for icons; method and notebook_id
    // default to empty text.
    static const ModelSpec schema = with_dry_run(siyuan_base_spec(1, {"method", "notebook_id"}));
    return schema;
}

NoteBookModel NoteBookModel::from(const Json& value) {
    // Values are passed in the struct's member order, not the schema's; every member is required
    // or has a default, so each at succeeds on a validated body.
    return {text(value, "token"),       value.at("toast").get<bool>(),      text(value, "method"),
            text(value, "notebook_id"), endpoint_field(value, "end_point"), dry_run_of(value)};
}

const ModelSpec& SiyuanDatabaseModel::schema() {
    static const ModelSpec schema = with_dry_run(siyuan_base_spec(1, {"method", "database_id"}));
    return schema;
}

SiyuanDatabaseModel SiyuanDatabaseModel::from(const Json& value) {
    return {text(value, "token"),       value.at("toast").get<bool>(),      text(value, "method"),
            text(value, "database_id"), endpoint_field(value, "end_point"), dry_run_of(value)};
}

const ModelSpec& SiyuanIconModel::schema() {
    static const ModelSpec schema = with_dry_run(siyuan_base_spec(0, {"old_icon", "new_icon"}));
    return schema;
}

SiyuanIconModel SiyuanIconModel::from(const Json& value) {
    return {
        text(value, "token"),    value.at("toast").get<bool>(), endpoint_field(value, "end_point"),
        text(value, "old_icon"), text(value, "new_icon"),       dry_run_of(value)};
}
