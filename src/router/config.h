#pragma once
// POST and GET /config.
#include "router/router.h"

RouteGroup config_router();
