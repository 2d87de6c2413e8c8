#pragma once
// The remote maintenance routes (guarded).
#include "router/router.h"

RouteGroup remote_router();
