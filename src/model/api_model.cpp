/*
 * Declares the request bodies of the service's routes as field lists and turns validated JSON into
 * structs. Each model's schema is built once in a function-local static and handed to
 * validate_model. Its from then reads the validated value and depends on validation having filled
 * every default, so from is meant only for values that passed their schema.
 */
#include "model/api_model.h"

Json APIResponse(Json data) {
    return Json{{"data", std::move(data)}};
}

// Casts without a range check: an EndPoint field's schema limits the value to 0 to 3 beforehand,
// and at throws when the member is absent.
EndPoint endpoint_field(const Json& value, const char* name) {
    return static_cast<EndPoint>(value.at(name).get<int>());
}

ModelSpec siyuan_base_spec(int default_end_point, std::initializer_list<const char*> texts) {
    // toast defaults to true and end_point to the caller's number; token has no default and is
    // required.
    ModelSpec schema{{
        {"token", FieldType::Text, true},
        {"toast", FieldType::Boolean, false, true},
        {"end_point", FieldType::EndPoint, false, default_end_point},
    }};
    for (const char* name : texts) {
        // The empty-string default is not null, so each of these texts is always present after
        // validation.
        schema.fields.push_back({name, FieldType::Text, false, ""});
    }
    return schema;
}

FieldSpec dry_run_field() {
    return {"dry_run", FieldType::Boolean, false, false};
}

const ModelSpec& SiyuanBaseModel::schema() {
    static const ModelSpec schema = siyuan_base_spec(0);
    return schema;
}

// Every member read here is either required or defaulted in the schema, so at finds it in a
// validated value.
SiyuanBaseModel SiyuanBaseModel::from(const Json& value) {
    return {value.at("token").get<std::string>(), value.at("toast").get<bool>(),
            endpoint_field(value, "end_point")};
}

namespace {

const ModelSpec& siyuan_config_spec() {
    static const ModelSpec schema{{
        {"token", FieldType::HeaderText, true},
        {"data_dir", FieldType::Text, true},
    }};
    return schema;
}

const ModelSpec& cloud123_config_spec() {
    static const ModelSpec schema{{
        {"AK", FieldType::Text, true},
        {"SK", FieldType::Text, true},
        {"dir_id", FieldType::Integer, true},
        {"history_dir_id", FieldType::Integer, false, 0},
        {"remote_path", FieldType::Text, true},
    }};
    return schema;
}

const ModelSpec& picgo_config_spec() {
    static const ModelSpec schema{{{"remote_path", FieldType::Text, true}}};
    return schema;
}

}  // namespace

const ModelSpec& ConfigModel::schema() {
    // cloud_123 and picgo have no default, so when absent they stay absent in the validated value;
    // from tests for them with contains.
    static const ModelSpec schema{{
        {"siyuan", FieldType::Model, true, nullptr, &siyuan_config_spec()},
        {"cloud_123", FieldType::Model, false, nullptr, &cloud123_config_spec()},
        {"picgo", FieldType::Model, false, nullptr, &picgo_config_spec()},
    }};
    return schema;
}

ConfigModel ConfigModel::from(const Json& value) {
    ConfigModel model;
    const Json& siyuan = value.at("siyuan");
    model.siyuan = {siyuan.at("token").get<std::string>(),
                    siyuan.at("data_dir").get<std::string>()};
    if (value.contains("cloud_123")) {
        const Json& c = value.at("cloud_123");
        // dir_id is already an integer here, because validation turns a digit string such as "42"
        // into 42; history_dir_id is 0 when the body omitted it.
        model.cloud_123 = Cloud123ConfigModel{
            c.at("AK").get<std::string>(), c.at("SK").get<std::string>(),
            c.at("dir_id").get<long long>(), c.at("history_dir_id").get<long long>(),
            c.at("remote_path").get<std::string>()};
    }
    if (value.contains("picgo")) {
        model.picgo = PicGoConfigModel{value.at("picgo").at("remote_path").get<std::string>()};
    }
    return model;
}

const ModelSpec& RemoteModel::schema() {
    static const ModelSpec schema{{
        {"remote", FieldType::EndPoint, true},
        {"renew_siyuan", FieldType::Boolean, false, false},
        {"renew_remote", FieldType::Boolean, false, false},
        {"show", FieldType::Boolean, false, false},
        {"delete", FieldType::Boolean, false, false},
        dry_run_field(),
    }};
    return schema;
}

RemoteModel RemoteModel::from(const Json& value) {
    // The body's "delete" lands in delete_; every flag but remote defaults to false, so all six
    // reads find their member.
    return {endpoint_field(value, "remote"),      value.at("renew_siyuan").get<bool>(),
            value.at("renew_remote").get<bool>(), value.at("show").get<bool>(),
            value.at("delete").get<bool>(),       value.at("dry_run").get<bool>()};
}

const ModelSpec& RestoreModel::schema() {
    static const ModelSpec schema{{{"remote", FieldType::EndPoint, true}, dry_run_field()}};
    return schema;
}

RestoreModel RestoreModel::from(const Json& value) {
    return {endpoint_field(value, "remote"), value.at("dry_run").get<bool>()};
}
