#include "router/base.h"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>

#include "define/base.h"

namespace {

Task<Json> root(const Json&) {
    co_return APIResponse({{"message", IMsg::HELLO_WORLD}, {"result", true}});
}

// Answers at once; the interrupt follows a second later, once the reply is on its way.
Task<Json> say_goodbye(const Json&) {
    auto timer = std::make_shared<boost::asio::steady_timer>(event_loop(), std::chrono::seconds(1));
    timer->async_wait([timer](const boost::system::error_code& ec) {
        if (!ec) {
            ::kill(::getpid(), SIGINT);
        }
    });
    co_return APIResponse({{"message", "Goodbye"}});
}

}  // namespace

RouteGroup base_router() {
    return {"", false, {{"POST", "/", nullptr, root}, {"GET", "/exit", nullptr, say_goodbye}}};
}
