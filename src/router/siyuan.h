#pragma once
// The document, database and icon routes (guarded).
#include "router/router.h"

RouteGroup siyuan_router();
