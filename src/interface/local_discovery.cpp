/*
 * Collects the picture resources found in the rows matched by `where`. Paging walks the matches
 * page by page. Each row of a page is parsed as its own task, and the tasks of a page run
 * together. Every row whose parse finds a picture is added to one shared map keyed by the
 * resource's id, and `on_found` hears of each as it arrives.
 */
#include "api/siyuan.h"
#include "interface/local.h"
#include "log.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("interface_local");
    return log;
}

}  // namespace

Task<ResourceMap> ISiyuan::async_quick_get_resource(std::string where, int step, bool keep_ori,
                                                    WebBytes keep, FoundResource on_found) {
    // Shared with the per-row tasks, which may outlive this call when one of them fails.
    auto found = std::make_shared<ResourceMap>();
    auto on_page = [found, keep_ori, keep, on_found](const Json& rows) -> Task<void> {
        std::vector<std::function<Task<void>()>> tasks;
        for (const Json& row : rows) {
            tasks.push_back([row, found, keep_ori, keep, on_found]() -> Task<void> {
                auto resource = std::make_shared<SiyuanBlockResource>(row);
                // The page handler ends only once every row of its page has been parsed.
                const bool found_one = co_await resource->parse(keep_ori, keep);
                // A row whose parse finds nothing is dropped. A later row with the same id
                // replaces the earlier one in the map.
                if (found_one) {
                    (*found)[resource->id] = resource;
                    if (on_found) {
                        on_found(resource);
                    }
                }
            });
        }
        co_await run_all(std::move(tasks));
    };
    // The total comes from paging before the rows; it counts rows, not pictures found.
    auto on_total = [](long long total) {
        logger()->info("ISiyuan.async_quick_get_resource | total_amount:" + std::to_string(total));
    };
    co_await APISiyuan::paging(where, paragraph_page_statement, step, on_page, on_total);
    logger()->info("ISiyuan.async_quick_get_resource | len:" + std::to_string(found->size()));
    co_return *found;
}
