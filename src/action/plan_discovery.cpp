#include "action/plan_discovery.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "api/base.h"
#include "api/siyuan.h"
#include "tools/file.h"
#include "tools/picture_source.h"

namespace {

// The first bytes behind a web link; nothing when no whole reply came.
Task<std::optional<std::string>> web_head(std::string url) {
    std::optional<AsyncReply> reply = co_await CommonAsyncRequest::Get(url, "plan");
    if (!reply) {
        co_return std::nullopt;
    }
    try {
        reply->read();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return reply->body_data.substr(0, kPictureHeadBytes);
}

// The first bytes of the regular file a local or workspace link names, as written or decoded.
Task<std::optional<std::string>> file_head(const SiyuanBlockResource& resource) {
    auto head = std::make_shared<std::optional<std::string>>();
    std::function<void()> work = [head, typ = *resource.typ,
                                  links = std::vector{resource.url, resource.image_path}] {
        for (const std::string& link : links) {
            const std::string path = get_file_path_by_type(link, typ);
            std::error_code ec;
            if (std::filesystem::is_regular_file(path, ec)) {
                *head = read_file_head(path, kPictureHeadBytes);
                return;
            }
        }
    };
    co_await run_off_loop(std::move(work));
    co_return std::move(*head);
}

// Why discovery dropped the picture: bytes that are no picture, or nothing it could read.
Task<std::string> why_dropped(ResourcePtr resource) {
    if (!resource->typ) {
        co_return "unreadable";
    }
    std::optional<std::string> head;
    try {
        if (resource->typ == ResourceType::WEB) {
            head = co_await web_head(resource->url);
        } else {
            head = co_await file_head(*resource);
        }
    } catch (const std::exception&) {
        co_return "unreadable";
    }
    const bool other_bytes = head && !head->empty() && !looks_like_picture(*head);
    co_return other_bytes ? "not_a_picture" : "unreadable";
}

}  // namespace

Task<std::vector<DiscoveredPicture>> discover_for_plan(std::string where) {
    // Shared with the per-row tasks, which may outlive this call when one of them fails.
    auto found = std::make_shared<std::vector<DiscoveredPicture>>();
    auto read_order = std::make_shared<std::vector<ResourcePtr>>();
    auto on_page = [found, read_order](const Json& rows) -> Task<void> {
        const std::size_t first = found->size();
        found->resize(first + rows.size());
        std::vector<std::function<Task<void>()>> tasks;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            tasks.push_back([row = rows[i], slot = first + i, found, read_order]() -> Task<void> {
                auto resource = std::make_shared<SiyuanBlockResource>(row);
                // Named later, in a copy of the name record.
                const bool read = co_await resource->parse(true, WebBytes::none);
                if (read) {
                    read_order->push_back(resource);
                    (*found)[slot] = {resource, ""};
                } else if (!resource->url.empty()) {
                    std::string why = co_await why_dropped(resource);
                    (*found)[slot] = {resource, std::move(why)};
                }
            });
        }
        co_await run_all(std::move(tasks));
    };
    co_await APISiyuan::paging(where, paragraph_page_statement, 200, on_page);
    Record names = Record::instance();
    for (const ResourcePtr& resource : *read_order) {
        resource->names = &names;
        resource->_GenFileName();
        resource->names = nullptr;
    }
    std::erase_if(*found, [](const DiscoveredPicture& picture) { return !picture.resource; });
    co_return std::move(*found);
}
