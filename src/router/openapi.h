#pragma once
// GET /openapi.json: an OpenAPI 3.1 description of the routes, generated from the route table
// and the models that validate the bodies, so that it cannot drift from what the service does.
#include <vector>

#include "router/router.h"
#include "tools/json.h"

// The description of the given route groups.
Json openapi_document(const std::vector<RouteGroup>& groups);

RouteGroup openapi_router();
