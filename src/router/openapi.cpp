/*
 * Builds an OpenAPI 3.1 document from the route table: each route of each group becomes one
 * operation under its group prefix plus path and its lower-cased method. Request body schemas come
 * from the FieldSpec lists of the validating models, through type_schema and model_schema, which
 * recurse into nested models. operation decides which status codes apply from whether the group is
 * guarded and the route has a model, and refers to a fixed components section for the shared
 * replies. GET /openapi.json rebuilds the whole document on each request.
 */
#include "router/openapi.h"

#include <algorithm>
#include <cctype>

#include "setting.h"
#include "version.h"

namespace {

// Compared in operation so that only the unprefixed route with this path gets an inline 200 reply.
constexpr const char* kPath = "/openapi.json";

// For example ref("responses", "Reply") gives {"$ref": "#/components/responses/Reply"}.
Json ref(const std::string& kind, const std::string& name) {
    return {{"$ref", "#/components/" + kind + "/" + name}};
}

// Declared ahead because type_schema and model_schema call each other for nested models.
Json model_schema(const ModelSpec& model);

Json type_schema(const FieldSpec& field) {
    switch (field.type) {
        case FieldType::Text:
            return {{"type", "string"}};
        case FieldType::Boolean:
            return {{"type", "boolean"}};
        case FieldType::Integer:
            // Admits a JSON integer or a string of decimal digits: 42 and "42" fit, while "-1" and
            // "4.2" do not.
            return {{"anyOf", Json::array({{{"type", "integer"}},
                                           {{"type", "string"}, {"pattern", "^[0-9]+$"}}})}};
        case FieldType::EndPoint: {
            Json values = Json::array();
            // The enum holds every integer from kEndPointFirst to kEndPointLast inclusive.
            for (int value = kEndPointFirst; value <= kEndPointLast; ++value) {
                values.push_back(value);
            }
            return {{"type", "integer"},
                    {"enum", std::move(values)},
                    {"description", "end point: 0 none, 1 123pan, 2 PicGo, 3 the workspace"}};
        }
        case FieldType::Model:
            // Dereferences field.model, so a Model field needs a non-null model.
            return model_schema(*field.model);
    }
    // Reached only for a type value outside the enumerators; the empty schema accepts anything.
    return Json::object();
}

Json model_schema(const ModelSpec& model) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const FieldSpec& field : model.fields) {
        Json schema = type_schema(field);
        // A null default means none, so null can never be advertised as a default.
        if (!field.default_value.is_null()) {
            schema["default"] = field.default_value;
        }
        properties[field.name] = std::move(schema);
        if (field.required) {
            required.push_back(field.name);
        }
    }
    Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    // The required key is left out when no field is required rather than written as an empty
    // array.
    if (!required.empty()) {
        schema["required"] = std::move(required);
    }
    return schema;
}

// A guarded body is read twice: as the guard's model, then as the route's own.
Json body_schema(const Route& route, bool guarded) {
    Json parts = Json::array();
    if (guarded) {
        parts.push_back(model_schema(SiyuanBaseModel::schema()));
    }
    if (route.model != nullptr) {
        parts.push_back(model_schema(*route.model));
    }
    // operation calls this only when at least one part exists; one part is used as is, two are
    // joined with allOf because the same body must fit both, e.g. allOf [SiyuanBaseModel,
    // RemoteModel] for a guarded route with RemoteModel.
    return parts.size() == 1 ? parts[0] : Json{{"allOf", std::move(parts)}};
}

Json json_content(Json schema) {
    return {{"application/json", {{"schema", std::move(schema)}}}};
}

Json operation(const RouteGroup& group, const Route& route) {
    Json op = Json::object();
    if (!route.summary.empty()) {
        op["summary"] = route.summary;
    }
    // The tag is the prefix without its leading slash, e.g. "/remote" gives "remote"; unprefixed
    // groups share "service".
    op["tags"] = Json::array({group.prefix.empty() ? "service" : group.prefix.substr(1)});
    // Mirrors dispatch, which reads the body only for a guarded group or a route with a model;
    // only then are a request body and a 422 documented.
    const bool validated = group.guarded || route.model != nullptr;
    if (group.guarded) {
        op["description"] =
            "Guarded: the body's token must have been registered by POST /config, and the "
            "configuration of the body's end_point must be in place.";
    }
    if (validated) {
        op["requestBody"] = {{"required", true},
                             {"content", json_content(body_schema(route, group.guarded))}};
    }
    Json responses = Json::object();
    // The document's own reply is not wrapped in the data envelope, so it is described inline
    // instead of through Reply.
    responses["200"] = route.path == kPath && group.prefix.empty()
                           ? Json{{"description", "This document."},
                                  {"content", json_content({{"type", "object"}})}}
                           : ref("responses", "Reply");
    if (group.guarded) {
        // Per operation, 400 is listed only where the guard can refuse.
        responses["400"] = ref("responses", "BadRequest");
    }
    // 413 and 500 are listed on every operation.
    responses["413"] = ref("responses", "PayloadTooLarge");
    if (validated) {
        responses["422"] = ref("responses", "ValidationFailed");
    }
    responses["500"] = ref("responses", "InternalError");
    op["responses"] = std::move(responses);
    return op;
}

Json detail_reply(const std::string& description) {
    return {{"description", description}, {"content", json_content(ref("schemas", "Detail"))}};
}

Json components() {
    const Json text = {{"type", "string"}};
    Json schemas = {
        {"APIResponse",
         {{"description", "The envelope of every successful reply."},
          {"type", "object"},
          {"properties", {{"data", {{"type", "object"}}}}},
          {"required", Json::array({"data"})}}},
        {"Detail",
         {{"type", "object"},
          {"properties", {{"detail", text}}},
          {"required", Json::array({"detail"})}}},
        {"ValidationError",
         {{"type", "object"},
          {"properties",
           {{"detail",
             {{"type", "array"},
              {"items",
               {{"type", "object"},
                {"properties",
                 {{"type", text}, {"loc", {{"type", "array"}, {"items", text}}}, {"msg", text}}},
                {"required", Json::array({"type", "loc", "msg"})}}}}}}},
          {"required", Json::array({"detail"})}}}};
    Json reply = {{"oneOf", Json::array({ref("schemas", "APIResponse"), {{"type", "null"}}})}};
    Json responses = {
        {"Reply",
         {{"description",
           "The operation's reply {\"data\": {...}}, or null when the operation has none for "
           "the request."},
          {"content", json_content(std::move(reply))}}},
        {"BadRequest",
         detail_reply("Refused by the guard: the detail is the refusal's message. The server "
                      "also answers {\"detail\": \"Bad Request\"} to a request it cannot read.")},
        {"NotFound", detail_reply("No route has the path: {\"detail\": \"Not Found\"}.")},
        {"MethodNotAllowed", detail_reply("The path has routes for other methods only: "
                                          "{\"detail\": \"Method Not Allowed\"}.")},
        {"PayloadTooLarge",
         detail_reply(
             "The body is larger than 1 MiB: {\"detail\": \"Request Entity Too Large\"}.")},
        {"ValidationFailed",
         {{"description", "The body does not fit its model; the detail names each failing field."},
          {"content", json_content(ref("schemas", "ValidationError"))}}},
        {"InternalError",
         {{"description", "The operation failed; the service goes on serving."},
          {"content", {{"text/plain", {{"schema", text}}}}}}}};
    return {{"schemas", std::move(schemas)}, {"responses", std::move(responses)}};
}

// Gives the lower-case method keys the document uses, e.g. "POST" becomes "post"; the unsigned
// char cast keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Task<Json> openapi(const Json&) {
    // Built anew on each request from the static route table, including this route itself.
    co_return openapi_document(root_router());
}

}  // namespace

Json openapi_document(const std::vector<RouteGroup>& groups) {
    Json paths = Json::object();
    for (const RouteGroup& group : groups) {
        for (const Route& route : group.routes) {
            // Methods sharing a path collect under one key; a second route with the same path and
            // method would overwrite the first.
            paths[group.prefix + route.path][lower(route.method)] = operation(group, route);
        }
    }
    // The servers URL is built from the configured host and port, so it follows the running
    // configuration.
    return {{"openapi", "3.1.0"},
            {"info",
             {{"title", service_name()},
              {"version", service_version()},
              {"description",
               "The local back-end of the note application's picture plugin. Every path not "
               "listed here answers 404 (components/responses/NotFound); a listed path asked "
               "with a method not listed for it answers 405 (components/responses/"
               "MethodNotAllowed)."}}},
            {"servers", Json::array({{{"url", "http://" + setting::HOST() + ":" +
                                                  std::to_string(setting::PORT())}}})},
            {"paths", std::move(paths)},
            {"components", components()}};
}

RouteGroup openapi_router() {
    return {"", false, {{"GET", kPath, nullptr, openapi, "This description of the routes."}}};
}
