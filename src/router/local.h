#pragma once
// The workspace check route (guarded).
#include "router/router.h"

RouteGroup local_router();
