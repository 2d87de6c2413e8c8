/*
 * Lists the ids of the documents that carry a given icon, gathered from the SQL index `step` rows
 * per page.
 */
#include "interface/local.h"

#include "api/siyuan.h"

Task<std::vector<std::string>> ISiyuan::GetDocByIcon(std::string icon, int step) {
    std::vector<std::string> ids;
    // Capturing `ids` by reference holds, because paging is awaited before `ids` is returned.
    APISiyuan::PageHandler collect = [&ids](const Json& rows) -> Task<void> {
        for (const auto& row : rows) {
            ids.push_back(row.at("id").get<std::string>());
        }
        co_return;
    };
    co_await APISiyuan::paging(SQLWhere::documents_with_icon(icon), id_page_statement, step,
                               std::move(collect));
    co_return ids;
}
