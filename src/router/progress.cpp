#include "router/progress.h"

#include "config/remote.h"
#include "define/interface.h"

namespace {

// The document operation's method, or the maintenance kind: "check", "delete", "reload",
// "restore"; "icon" for the icon replacement.
std::string method_of(const std::string& route, const Json& body) {
    if (body.contains("method") && body["method"].is_string()) {
        return body["method"].get<std::string>();
    }
    if (body.contains("old_icon")) {
        return "icon";
    }
    if (route.ends_with("/reload") || route.ends_with("/restore")) {
        return route.substr(route.rfind('/') + 1);
    }
    return body.value("delete", false) ? "delete" : "check";
}

// The document or database id, the icon replaced, or the cloud folder (its id) a maintenance
// request works on.
std::string target_of(const Json& body) {
    for (const char* id : {"notebook_id", "database_id", "old_icon"}) {
        if (body.contains(id) && body[id].is_string()) {
            return body[id].get<std::string>();
        }
    }
    const auto remote = static_cast<EndPoint>(body.value("remote", 0));
    if (remote == EndPoint::CLOUD_123) {
        return std::to_string(Cloud123Config::instance().dir_id);
    }
    return endpoint_log_text(remote);
}

// Done, or failed with the message of a {"data": {"result": false, ...}} reply: the request was
// refused.
void end(const Progress& progress, const Json& reply) {
    const Json data = reply.is_object() ? reply.value("data", Json()) : Json();
    if (!data.is_object() || data.value("result", Json()) != false) {
        progress.finish();
        return;
    }
    const Json message = data.value("message", Json());
    progress.fail(message.is_string() ? message.get<std::string>() : message.dump());
}

Task<Json> progress(const Json&) {
    co_return APIResponse({{"operations", Progress::operations()}});
}

}  // namespace

RouteHandler tracked(std::string route, TrackedHandler handler) {
    return [route = std::move(route),
            handler = std::move(handler)](const Json& body) -> Task<Json> {
        const Progress progress = Progress::begin(route, method_of(route, body), target_of(body));
        Json reply;
        try {
            reply = co_await handler(body, progress);
        } catch (const std::exception& e) {
            // The same text as the console's line of the failed request, which holds no secret;
            // an error without a text gets the reply's.
            const std::string reason = e.what();
            progress.fail(reason.empty() ? kInternalError : reason);
            throw;
        }
        end(progress, reply);
        co_return reply;
    };
}

RouteHandler tracked(std::string route, RouteHandler handler) {
    TrackedHandler plain = [handler = std::move(handler)](const Json& body, Progress) {
        return handler(body);
    };
    return tracked(std::move(route), std::move(plain));
}

RouteGroup progress_router() {
    return {"",
            false,
            {{"GET", "/progress", nullptr, progress,
              "The document, database and maintenance requests being worked or finished in the "
              "last 10 minutes, newest first."}}};
}
