#include "router/remote.h"

namespace {

Task<Json> repeat(const Json&) {
    co_return nullptr;
}
Task<Json> redundancy(const Json&) {
    co_return nullptr;
}
Task<Json> cloud_123(const Json&) {
    co_return nullptr;
}

}  // namespace

RouteGroup remote_router() {
    return {"/remote",
            true,
            {{"POST", "/repeat", &RemoteModel::spec(), repeat},
             {"POST", "/redundancy", &RemoteModel::spec(), redundancy},
             {"POST", "/reload", &RemoteModel::spec(), cloud_123}}};
}
