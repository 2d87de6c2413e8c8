#pragma once
// The route table: body reading and validation, the guard of the operation routes, the reply
// envelope and the failure replies.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/api_model.h"
#include "server/http_server.h"
#include "tools/async.h"
#include "tools/json.h"

// Runs one route's operation with its validated body (null for routes without a body model);
// the result is the reply body: an APIResponse, or null.
using RouteHandler = std::function<Task<Json>(const Json& body)>;

struct Route {
    std::string method;
    std::string path;
    const ModelSpec* model = nullptr;
    RouteHandler handler;
    std::string summary = {};  // one line in the route description (GET /openapi.json)
};

struct RouteGroup {
    std::string prefix;
    bool guarded = false;
    std::vector<Route> routes;
};

// The body of the reply to a request whose operation raised.
inline constexpr const char* kInternalError = "Internal Server Error";

// The refusal text when a guarded request may not proceed, else nothing.
std::optional<std::string> validate_siyuan_init(const SiyuanBaseModel& request);

// The composed table of all route groups.
const std::vector<RouteGroup>& root_router();

// Answers one request from the table.
Task<OutgoingReply> dispatch(IncomingRequest request);
