#pragma once
// GET /progress, and the wrapper that gives each document, database and maintenance request its
// entry there.
#include <functional>
#include <string>

#include "action/progress.h"
#include "router/router.h"

// A route operation that reports how far it is through `progress`.
using TrackedHandler = std::function<Task<Json>(const Json& body, Progress progress)>;

// The handler of `route` (its full path) whose requests appear in GET /progress: running from
// arrival, failed with the error's text when an exception ends the request or with the message
// of a {"result": false} reply, else done. The reply itself passes unchanged.
RouteHandler tracked(std::string route, TrackedHandler handler);
// The same for an operation that reports nothing more than its start and end.
RouteHandler tracked(std::string route, RouteHandler handler);

RouteGroup progress_router();
