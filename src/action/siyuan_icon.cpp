// Replacing one document icon by another across the workspace.
#include <fmt/format.h>

#include "action/siyuan.h"
#include "api/siyuan.h"
#include "define/siyuan.h"
#include "interface/local.h"
#include "log.h"

namespace {

// Built on the first call and shared by every later call, so the logger is looked up by name only
// once.
const Logger& logger() {
    static const Logger named = get_logger("action_siyuan");
    return named;
}

}  // namespace

// Finds the documents carrying `old_icon`, sets `new_icon` on each through one kernel attribute
// write per document run together by run_all, and counts only the writes the kernel accepted.
Task<void> SiyuanAction::MultiReplaceDocIcon(std::string old_icon, std::string new_icon,
                                             bool toast) {
    const std::vector<std::string> ids = co_await ISiyuan::GetDocByIcon(old_icon);
    // With no matching document nothing is written; the toast here names only the old icon.
    if (ids.empty()) {
        if (toast) {
            const std::string message = fmt::format(fmt::runtime(SiyuanMessage::替换图标_无更改),
                                                    fmt::arg("icon", old_icon));
            co_await APISiyuan::async_push_msg(message);
        }
        co_return;
    }
    // Only the documents whose icon the kernel set count as replaced.
    auto replaced = std::make_shared<std::size_t>(0);
    std::vector<std::function<Task<void>()>> updates;
    for (const auto& id : ids) {
        // Each update owns copies of the id and new icon; only the counter is shared between
        // updates, through the shared pointer, which keeps it alive for every task.
        updates.push_back([id, new_icon, replaced]() -> Task<void> {
            Json attrs = Json::object();
            attrs["icon"] = new_icon;
            const Json reply = co_await APISiyuan::set_block_attr(id, std::move(attrs));
            const std::optional<KernelRefusal> refusal = APISiyuan::attrs_refusal(reply);
            // A refused write is logged and left out of the count; the other documents' updates go
            // on.
            if (refusal) {
                logger()->error(
                    "SiyuanAction.MultiReplaceDocIcon | kernel refused the icon | "
                    "id:{} code:{} msg:{}",
                    id, refusal->code, refusal->msg);
                co_return;
            }
            ++*replaced;
        });
    }
    co_await run_all(std::move(updates));
    // No toast at all when every write was refused: with 3 documents and 1 refused, the toast
    // reports 2, with all 3 refused, nothing.
    if (toast && *replaced > 0) {
        const std::string message =
            fmt::format(fmt::runtime(SiyuanMessage::替换图标_成功), fmt::arg("amount", *replaced),
                        fmt::arg("old_icon", old_icon), fmt::arg("new_icon", new_icon));
        co_await APISiyuan::async_push_msg(message);
    }
}
