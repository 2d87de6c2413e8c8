/*
 * Serves POST /local/lack, a guarded and progress-tracked route that compares the workspace's
 * picture file names with the remote listing and only logs the gaps.
 */
#include "router/local.h"

#include "action/load_cache.h"
#include "define/base.h"
#include "log.h"
#include "router/progress.h"

namespace {

const Logger& logger() {
    // Built on first call, so the logger exists before use whatever the static initialisation
    // order.
    static const Logger named = get_logger("router_local");
    return named;
}

// Logs each workspace picture whose file name the remote listing lacks, then their number.
Task<Json> lack(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    action::Caches caches =
        co_await action::load_cache(request.remote, request.renew_siyuan, request.renew_remote);
    const std::set<std::string> remote = action::remote_file_names(caches.remote);
    std::size_t miss = 0;
    for (const std::string& filename : action::siyuan_file_names(caches.siyuan)) {
        // A name appearing twice in the workspace list is logged and counted twice.
        if (remote.count(filename) == 0) {
            logger()->info("CheckAction.check_miss_in_remote | filename:" + filename);
            ++miss;
        }
    }
    logger()->info("CheckAction.check_miss_in_remote | amount:" + std::to_string(miss));
    // The reply is a fixed success even when names are missing; the count reaches only the log.
    co_return APIResponse({{"result", true}, {"message", IMsg::OK}});
}

}  // namespace

RouteGroup local_router() {
    return {
        "/local", true, {{"POST", "/lack", &RemoteModel::schema(), tracked("/local/lack", lack)}}};
}
