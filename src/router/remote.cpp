#include "router/remote.h"

#include "action/remote.h"
#include "define/base.h"
#include "interface/local_references.h"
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
        co_await ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 1);
    }
    co_return answer(request, std::move(groups));
}

// 检查本地未引用的云盘资源: every copy of an unreferenced name goes. What counts as referenced
// is read from the workspace as it is now, never from the resource cache, which may be stale.
Task<Json> redundancy(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    if (request.renew_siyuan) {
        co_await EndPointMap(EndPoint::SIYUAN).load_cache(true);
    }
    const std::vector<Json> listing =
        co_await ActionRemote::load_cache(request.remote, request.renew_remote);
    IBase& receiver = EndPointMap(request.remote);
    const std::set<std::string> referenced = co_await referenced_file_names();
    Json groups = receiver.check_no_reference(referenced, listing);
    if (request.delete_) {
        co_await ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 0);
    }
    co_return answer(request, std::move(groups));
}

Task<Json> cloud_123(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    co_await ActionRemote::renew_cache(request.remote);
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
