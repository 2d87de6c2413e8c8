#include "router/remote.h"

#include "action/load_cache.h"
#include "action/remote.h"
#include "define/base.h"
#include "interface/registry.h"

namespace {

// The fixed answer, with the groups found (before any removal) when asked to show them.
Json answer(const RemoteModel& request, Json groups) {
    Json data = {{"result", true}, {"message", IMsg::OK}};
    if (request.show) {
        data["data"] = std::move(groups);
    }
    return APIResponse(std::move(data));
}

// 检查云盘重复资源: duplicates keep their lowest id.
Task<Json> repeat(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    Json groups = co_await ActionRemote::check_repeat(request.remote, request.renew_remote);
    if (request.delete_) {
        ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 1);
    }
    co_return answer(request, std::move(groups));
}

// 检查本地未引用的云盘资源: every copy of an unreferenced name goes.
Task<Json> redundancy(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    action::Caches caches =
        co_await action::load_cache(request.remote, request.renew_siyuan, request.renew_remote);
    IBase& receiver = EndPointMap(request.remote);
    const std::vector<std::string> names = action::siyuan_file_names(caches.siyuan);
    const std::set<std::string> referenced(names.begin(), names.end());
    Json groups = receiver.check_no_reference(referenced, caches.remote);
    if (request.delete_) {
        ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 0);
    }
    co_return answer(request, std::move(groups));
}

Task<Json> cloud_123(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    ActionRemote::renew_cache(request.remote);
    co_return APIResponse({{"result", true}, {"message", IMsg::OK}});
}

}  // namespace

RouteGroup remote_router() {
    return {
        "/remote",
        true,
        {{"POST", "/repeat", &RemoteModel::schema(), repeat, "检查云盘重复资源"},
         {"POST", "/redundancy", &RemoteModel::schema(), redundancy, "检查本地未引用的云盘资源"},
         {"POST", "/reload", &RemoteModel::schema(), cloud_123}}};
}
