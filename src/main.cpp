// brimwell-server: the local back-end of the note application's picture plugin.
#include <boost/asio/signal_set.hpp>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include "command_line.h"
#include "log.h"
#include "pools.h"
#include "router/router.h"
#include "server/http_server.h"
#include "server/shutdown.h"
#include "setting.h"
#include "tools/net.h"

namespace {

// Blocks from this size up are mapped on their own, so that a picture's memory goes back to the
// system as soon as it is let go. Left to itself the allocator raises this bound to the largest
// block freed and then serves pictures from heaps that keep what they once held.
constexpr int kMappedBlock = 128 * 1024;

// Everything that must exist before the probe: settings, the log directory and every log file,
// and the route table.
void load() {
    mallopt(M_MMAP_THRESHOLD, kMappedBlock);
    setting::PORT();
    setting::log_path();
    create_service_loggers();
    root_router();
}

// Serves until an interrupt or a termination request (what service managers send); true when
// serving ended because of one.
bool serve() {
    auto& loop = event_loop();
    boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
    escalate_signal(SIGINT);
    escalate_signal(SIGTERM);
    HttpServer server(loop, dispatch);
    server.start(setting::HOST(), setting::PORT());
    bool interrupted = false;
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (ec) {
            return;
        }
        interrupted = true;
        stop_serving(server, loop);
    });
    loop.run();
    return interrupted;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = handle_command_line({argv + 1, argv + argc}, std::cout, std::cerr)) {
        return *status;
    }
    try {
        load();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (is_port_in_use(setting::PORT(), setting::HOST())) {
        root_error("port occupied");
        return 0;
    }
    AioSession& client = AioSession::instance();
    try {
        if (serve()) {
            root_error("plugin-brimwell-background-server-exit");
        }
    } catch (const std::exception& e) {
        client.close();
        std::fprintf(stderr, "ERROR:    %s\n", e.what());
        return 1;
    }
    client.close();
    return 0;
}
