#include "interface/local_references.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/regex.h"
#include "tools/string.h"

namespace {

constexpr int kPageSize = 200;

const Logger& logger() {
    static const Logger named = get_logger("interface_local");
    return named;
}

std::string percent_decoded(const std::string& text) {
    int length = 0;
    const std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length),
        &curl_free);
    if (!decoded) {
        throw std::bad_alloc();
    }
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

// The link's own file name, and its decoded form: a link may carry the stored name escaped.
void add_link(std::set<std::string>& names, const std::string& link) {
    const FileNameParts parts = get_file_name_and_extension(link);
    const std::string name = parts.name + parts.extension;
    if (name.empty()) {
        return;
    }
    names.insert(name);
    names.insert(percent_decoded(name));
}

void add_references(std::set<std::string>& names, const std::string& markdown) {
    static const Pattern reference(SiyuanBlockResource::resource_pattern);
    static const Pattern link(SiyuanBlockResource::resource_link_pattern);
    std::size_t at = 0;
    while (const auto found = reference.search(markdown, at)) {
        const auto linked = link.search(found->text);
        if (linked && linked->groups[0]) {
            add_link(names, *linked->groups[0]);
        }
        at = found->end > found->begin ? found->end : found->begin + 1;
    }
}

Task<void> add_block_references(std::shared_ptr<std::set<std::string>> names) {
    const APISiyuan::PageHandler on_page = [names](const Json& rows) -> Task<void> {
        for (const Json& row : rows) {
            const Json& markdown = row.at("markdown");
            if (markdown.is_string()) {
                add_references(*names, markdown.get<std::string>());
            }
        }
        co_return;
    };
    co_await APISiyuan::paging(SQLWhere::with_picture_reference(), markdown_page_statement,
                               kPageSize, on_page);
}

// Every `content` of every asset cell of the view; a null `keyValues`, columns without `values`
// and cells without `mAsset` are what the kernel writes for empty ones.
void add_view_assets(std::set<std::string>& names, const Json& view, const std::string& path) {
    const auto key_values = view.find("keyValues");  // end() for anything but an object
    if (key_values == view.end() || !(key_values->is_array() || key_values->is_null())) {
        throw std::runtime_error("referenced_file_names | not a database view | path:" + path);
    }
    if (key_values->is_null()) {
        return;
    }
    for (const Json& column : *key_values) {
        const auto values = column.find("values");
        if (values == column.end() || !values->is_array()) {
            continue;
        }
        for (const Json& cell : *values) {
            const auto assets = cell.find("mAsset");
            if (assets == cell.end() || !assets->is_array()) {
                continue;
            }
            for (const Json& asset : *assets) {
                const auto content = asset.find("content");
                if (content != asset.end() && content->is_string()) {
                    add_link(names, content->get<std::string>());
                }
            }
        }
    }
}

std::vector<std::string> view_files() {
    const SiyuanConfig& config = SiyuanConfig::instance();
    const std::filesystem::path folder =
        path_join(config.data_dir, SiyuanConfig::storage_sub_dir, SiyuanConfig::av_sub_dir);
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() &&
            entry.path().extension() == SiyuanConfig::av_file_extension) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

}  // namespace

Task<std::set<std::string>> referenced_file_names() {
    auto names = std::make_shared<std::set<std::string>>();
    co_await add_block_references(names);
    for (const std::string& path : view_files()) {
        const std::string text = co_await async_read_file(path);
        // A view that cannot be read could hold references: better no report than a wrong one.
        const Json view = Json::parse(text);
        add_view_assets(*names, view, path);
    }
    logger()->info("referenced_file_names | amount:" + std::to_string(names->size()));
    co_return *names;
}
