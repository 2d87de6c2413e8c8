/*
 * Dispatches each incoming request: foreign requests get 403, then the route is found by exact
 * path and method in the static table from root_router(), the body is validated when the route has
 * a model or its group is guarded, and the handler's JSON becomes a 200 reply. Unknown paths
 * answer 404, known paths asked with another method 405, bodies that do not fit 422 with a detail
 * list, guard refusals 400, and a std::exception from the handler a plain-text 500.
 */
#include "router/router.h"

#include <fmt/format.h>

#include <cstdio>

#include "config/config_manager.h"
#include "define/base.h"
#include "router/base.h"
#include "router/config.h"
#include "router/local.h"
#include "router/openapi.h"
#include "router/progress.h"
#include "router/remote.h"
#include "router/siyuan.h"
#include "server/site_check.h"
#include "setting.h"

namespace {

struct Match {
    const Route* route = nullptr;
    bool guarded = false;
    // Set on any path match, even one with another method, so dispatch can choose 405 over 404.
    bool path_known = false;
};

// A linear scan whose first route matching both the full path and the method wins, e.g. POST
// /remote/repeat matches group "/remote" with route "/repeat".
Match find_route(const std::string& method, const std::string& path) {
    Match match;
    for (const auto& group : root_router()) {
        for (const auto& route : group.routes) {
            if (group.prefix + route.path != path) {
                continue;
            }
            match.path_known = true;
            if (route.method == method) {
                match.route = &route;
                match.guarded = group.guarded;
                return match;
            }
        }
    }
    return match;
}

OutgoingReply json_reply(int status, const Json& body) {
    // The replace handler substitutes invalid UTF-8 instead of throwing, so a reply holding bad
    // bytes still serialises.
    return {status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

OutgoingReply detail_reply(int status, Json detail) {
    return json_reply(status, Json{{"detail", std::move(detail)}});
}

std::string not_init(const char* name) {
    // The template is formatted at run time with the named argument name.
    return fmt::format(fmt::runtime(ConfigMsg::NOT_INIT), fmt::arg("name", name));
}

// The body checks before the operation: 422 for a body that does not fit, 400 from the guard.
// On success `body` holds the route's validated model.
std::optional<OutgoingReply> admit(const IncomingRequest& request, const Match& match, Json& body) {
    // The body is parsed once; the guard's model and the route's model both validate the same
    // parsed value.
    Validation read = read_json_body(request.has_content_type, request.content_type, request.body);
    if (!read.ok()) {
        return detail_reply(422, read.errors);
    }
    const Json loc = Json::array({"body"});
    if (match.guarded) {
        // The guard's model is checked first, so a body failing both reports only the guard's
        // errors.
        Validation base = validate_model(read.value, SiyuanBaseModel::schema(), loc);
        if (!base.ok()) {
            return detail_reply(422, base.errors);
        }
        if (auto refusal = validate_siyuan_init(SiyuanBaseModel::from(base.value))) {
            return detail_reply(400, *refusal);
        }
    }
    // The route's model validates the original parse, not the guard's output, and its result alone
    // becomes body.
    Validation own = validate_model(read.value, *match.route->model, loc);
    if (!own.ok()) {
        return detail_reply(422, own.errors);
    }
    body = std::move(own.value);
    return std::nullopt;
}

}  // namespace

// Checks the token, then the workspace's init flag, then the chosen end point's configuration,
// returning the first failure's message, or nullopt when all pass; other end points need only the
// workspace.
std::optional<std::string> validate_siyuan_init(const SiyuanBaseModel& request) {
    ConfigManager& store = ConfigManager::instance();
    const SiyuanConfig* workspace = store.get_config(request.token);
    if (workspace == nullptr) {
        return ConfigMsg::TOKEN_NOT_EXIST;
    }
    if (!workspace->init) {
        return not_init("思源");
    }
    if (request.end_point == EndPoint::CLOUD_123 && !store.cloud_123.init) {
        return not_init("123云盘");
    }
    if (request.end_point == EndPoint::PICGO && !store.picgo.init) {
        return not_init("PicGo");
    }
    return std::nullopt;
}

const std::vector<RouteGroup>& root_router() {
    // Built once on first call and never changed, so Route pointers kept by find_route stay valid.
    static const std::vector<RouteGroup> table = {
        base_router(),  config_router(),  siyuan_router(),  remote_router(),
        local_router(), openapi_router(), progress_router()};
    return table;
}

Task<OutgoingReply> dispatch(IncomingRequest request) {
    // The check comes before routing, so even unknown paths answer such requests with 403.
    if (is_foreign_request(request, setting::PORT())) {
        co_return detail_reply(403, "Forbidden");
    }
    const Match match = find_route(request.method, request.path);
    if (match.route == nullptr) {
        co_return match.path_known ? detail_reply(405, "Method Not Allowed")
                                   : detail_reply(404, "Not Found");
    }
    // Routes with neither a model nor a guard receive null as body, never the raw request.
    Json body = nullptr;
    if (match.route->model != nullptr || match.guarded) {
        if (auto refusal = admit(request, match, body)) {
            co_return *refusal;
        }
    }
    try {
        // Only std::exception is caught; its text goes to stderr with the method and path, while
        // the client gets only kInternalError.
        co_return json_reply(200, co_await match.route->handler(body));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR:    Exception in %s %s: %s\n", request.method.c_str(),
                     request.path.c_str(), e.what());
        std::fflush(stderr);
    }
    co_return OutgoingReply{500, "text/plain; charset=utf-8", kInternalError};
}
