#pragma once
// The greeting and exit routes.
#include "router/router.h"

RouteGroup base_router();
