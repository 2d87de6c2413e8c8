#pragma once
// Request bodies of the service routes and the reply envelope.
#include <initializer_list>
#include <optional>
#include <string>

#include "define/interface.h"
#include "model/validation.h"
#include "tools/json.h"

// The envelope of every successful reply: {"data": {...}}.
Json APIResponse(Json data);

// The fields the guard reads from the body of every guarded route.
struct SiyuanBaseModel {
    std::string token;
    bool toast = true;
    EndPoint end_point = EndPoint::NONE;

    static const ModelSpec& schema();
    static SiyuanBaseModel from(const Json& value);
};

struct SiyuanConfigModel {
    std::string token;
    std::string data_dir;
};

struct Cloud123ConfigModel {
    std::string AK;
    std::string SK;
    long long dir_id = 0;
    long long history_dir_id = 0;
    std::string remote_path;
};

struct PicGoConfigModel {
    std::string remote_path;
};

struct ConfigModel {
    SiyuanConfigModel siyuan;
    std::optional<Cloud123ConfigModel> cloud_123;
    std::optional<PicGoConfigModel> picgo;

    static const ModelSpec& schema();
    static ConfigModel from(const Json& value);
};

struct RemoteModel {
    EndPoint remote = EndPoint::NONE;
    bool renew_siyuan = false;
    bool renew_remote = false;
    bool show = false;
    bool delete_ = false;  // "delete" in the body
    bool dry_run = false;

    static const ModelSpec& schema();
    static RemoteModel from(const Json& value);
};

// The body of /remote/restore: the remote end point whose last clean-up is undone.
struct RestoreModel {
    EndPoint remote = EndPoint::NONE;
    bool dry_run = false;

    static const ModelSpec& schema();
    static RestoreModel from(const Json& value);
};

// token, toast and end_point (with the route's default end point) as the guard reads them,
// followed by the route's own optional text fields.
ModelSpec siyuan_base_spec(int default_end_point, std::initializer_list<const char*> texts = {});

// The optional "dry_run" of the routes that answer with a plan instead of doing the work.
FieldSpec dry_run_field();

// Field readers shared by the models' `from`.
EndPoint endpoint_field(const Json& value, const char* name);
