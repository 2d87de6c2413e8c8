#pragma once
// Ending the service promptly, also while requests wait on stalled peers.
#include <boost/asio/io_context.hpp>

#include "server/http_server.h"

// To be called once the loop's own handler for `signal` is in place. From then on the signal
// also aborts every outbound exchange at once, even a blocking one that holds the loop, and
// bounds the rest of the shutdown: a second signal, or two seconds without the process having
// ended, end it at once.
void escalate_signal(int signal);

// Stops serving: outbound exchanges are aborted so that requests waiting on peers end, and the
// loop stops once the last connection has ended, or after a short grace period at the latest.
void stop_serving(HttpServer& server, boost::asio::io_context& loop);
