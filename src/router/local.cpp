#include "router/local.h"

namespace {

Task<Json> lack(const Json&) {
    co_return nullptr;
}

}  // namespace

RouteGroup local_router() {
    return {"/local", true, {{"POST", "/lack", &RemoteModel::spec(), lack}}};
}
