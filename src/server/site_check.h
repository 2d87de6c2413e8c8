#pragma once
// Only the user's own machine may drive the service. Any web page the user opens can send
// requests to the loopback address; the browser marks them with headers that a page cannot forge.
#include "server/http_server.h"

// True when the request may come from a web page of another site: a Host other than the loopback
// address or "localhost" with `port` (a page reaching us through a rebound name), an Origin that
// is not a loopback origin, or a browser's own "cross-site" mark without such an Origin. Tools
// that send none of these headers pass.
bool is_foreign_request(const IncomingRequest& request, int port);
