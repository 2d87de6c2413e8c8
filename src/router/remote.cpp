#include "router/remote.h"

#include <stdexcept>

#include "action/remote.h"
#include "action/remote_clean_up.h"
#include "action/remote_restore.h"
#include "define/base.h"
#include "interface/local_references.h"
#include "interface/registry.h"
#include "router/progress.h"

namespace {

constexpr const char* kRepeat = "/remote/repeat";
constexpr const char* kRedundancy = "/remote/redundancy";
constexpr const char* kReload = "/remote/reload";
constexpr const char* kRestore = "/remote/restore";
constexpr const char* kNothingToRestore = "没有可恢复的清理";

// The fixed answer, with the groups found (before any removal) when asked to show them.
Json answer(const RemoteModel& request, Json groups) {
    Json data = {{"result", true}, {"message", IMsg::OK}};
    if (request.show) {
        data["data"] = std::move(groups);
    }
    return APIResponse(std::move(data));
}

// 检查云盘重复资源: duplicates keep their lowest id. A removal decides from the folder as it is
// now, never from the cache file.
Task<Json> repeat(const Json& body, Progress progress) {
    const RemoteModel request = RemoteModel::from(body);
    if (!request.delete_) {
        Json groups = co_await ActionRemote::check_repeat(request.remote, request.renew_remote);
        co_return answer(request, std::move(groups));
    }
    const CleanUpGate::Hold hold = co_await progress.wait(RemoteCleanUp::begin(kRepeat));
    std::vector<Json> listing = co_await RemoteCleanUp::fresh_listing(request.remote);
    Json groups = EndPointMap(request.remote).check_repeat_file(listing);
    const std::vector<long long> selection =
        ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 1);
    CleanUpPlan plan = RemoteCleanUp::plan(kRepeat, request.remote, selection, std::move(listing));
    co_await RemoteCleanUp::carry_out(std::move(plan));
    co_return answer(request, std::move(groups));
}

// 检查本地未引用的云盘资源: every copy of an unreferenced name goes. What counts as referenced
// is read from the workspace as it is now (the index, the closed notebooks, the views), never
// from the resource cache, which may be stale. A removal waits until the index shows this
// service's writes and is refused when some notes cannot be read; a report then still answers.
Task<Json> redundancy(const Json& body, Progress progress) {
    const RemoteModel request = RemoteModel::from(body);
    if (request.renew_siyuan) {
        co_await EndPointMap(EndPoint::SIYUAN).load_cache(true);
    }
    if (!request.delete_) {
        const std::vector<Json> listing =
            co_await ActionRemote::load_cache(request.remote, request.renew_remote);
        IBase& receiver = EndPointMap(request.remote);
        const References references = co_await referenced_file_names();
        RemoteCleanUp::warn_unread(references.unread, kRedundancy);
        co_return answer(request, receiver.check_no_reference(references.names, listing));
    }
    const CleanUpGate::Hold hold = co_await progress.wait(RemoteCleanUp::begin(kRedundancy));
    co_await RemoteCleanUp::wait_for_index(kRedundancy);
    References references = co_await referenced_file_names();
    co_await RemoteCleanUp::require_read(std::move(references.unread), kRedundancy);
    std::vector<Json> listing = co_await RemoteCleanUp::fresh_listing(request.remote);
    Json groups = EndPointMap(request.remote).check_no_reference(references.names, listing);
    const std::vector<long long> selection =
        ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, 0);
    CleanUpPlan plan =
        RemoteCleanUp::plan(kRedundancy, request.remote, selection, std::move(listing));
    co_await RemoteCleanUp::carry_out(std::move(plan));
    co_return answer(request, std::move(groups));
}

Task<Json> cloud_123(const Json& body) {
    const RemoteModel request = RemoteModel::from(body);
    co_await ActionRemote::renew_cache(request.remote);
    co_return APIResponse({{"result", true}, {"message", IMsg::OK}});
}

// 恢复最近一次云盘清理: puts back what the last clean-up not yet undone moved away.
Task<Json> restore(const Json& body, Progress progress) {
    const RestoreModel request = RestoreModel::from(body);
    if (request.remote != EndPoint::CLOUD_123) {
        throw std::out_of_range("only the cloud drive's clean-ups are journaled: " +
                                endpoint_log_text(request.remote));
    }
    const CleanUpGate::Hold hold = co_await progress.wait(CleanUpGate::restore());
    const std::optional<RestoreReport> report =
        co_await RemoteRestore::restore_last(request.remote);
    if (!report) {
        co_return APIResponse({{"result", false}, {"message", kNothingToRestore}});
    }
    Json data = {{"time", report->time},
                 {"route", report->route},
                 {"restored", Json(report->restored)},
                 {"abnormal", Json(report->abnormal)},
                 {"left", Json(report->left)}};
    co_return APIResponse({{"result", true}, {"message", IMsg::OK}, {"data", std::move(data)}});
}

}  // namespace

RouteGroup remote_router() {
    return {
        "/remote",
        true,
        {{"POST", "/repeat", &RemoteModel::schema(), tracked(kRepeat, repeat), "检查云盘重复资源"},
         {"POST", "/redundancy", &RemoteModel::schema(), tracked(kRedundancy, redundancy),
          "检查本地未引用的云盘资源"},
         {"POST", "/reload", &RemoteModel::schema(), tracked(kReload, cloud_123)},
         {"POST", "/restore", &RestoreModel::schema(), tracked(kRestore, restore),
          "恢复最近一次云盘清理"}}};
}
