/*
 * Gathers every file name the workspace refers to into one set. It reads the picture links in the
 * markdown of indexed blocks, then the links that `closed_notebook_links` reads from disk, then
 * the asset links of each database view file. Each link adds its written name and its decoded
 * name. Parts whose links could not be read are carried in `unread` next to the names, so a caller
 * can tell that the set may be incomplete.
 */
#include "interface/local_references.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "entity/picture_reference.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

// Rows fetched per page of the block query.
constexpr int kPageSize = 200;

const Logger& logger() {
    static const Logger named = get_logger("interface_local");
    return named;
}

// The link's own file name, as written and decoded: the SQL index spells a stored space "%20",
// and a name may be stored escaped.
void add_link(std::set<std::string>& names, const std::string& link) {
    const FileNameParts written = get_file_name_and_extension(link);
    // A link whose written form gives neither a name nor an extension adds nothing at all.
    if (written.name.empty() && written.extension.empty()) {
        return;
    }
    const FileNameParts decoded = link_file_name(link);
    // Both forms go in; when they are the same, the set keeps one.
    names.insert(written.name + written.extension);
    names.insert(decoded.name + decoded.extension);
}

void add_references(std::set<std::string>& names, const std::string& markdown) {
    for (const PictureReference& reference : read_picture_references(markdown)) {
        add_link(names, reference.destination);
    }
}

Task<void> add_block_references(std::shared_ptr<std::set<std::string>> names) {
    // The set is held through a shared pointer, which the handler captures by value.
    const APISiyuan::PageHandler on_page = [names](const Json& rows) -> Task<void> {
        for (const Json& row : rows) {
            const Json& markdown = row.at("markdown");
            // A block whose markdown column is not a string is skipped rather than failing the
            // page.
            if (markdown.is_string()) {
                add_references(*names, markdown.get<std::string>());
            }
        }
        co_return;
    };
    // A failure of paging is not caught, so it makes `referenced_file_names` raise.
    co_await APISiyuan::paging(SQLWhere::with_picture_reference(), markdown_page_statement,
                               kPageSize, on_page);
}

std::string view_shown(const std::string& path) {
    return "数据库 " + std::filesystem::path(path).filename().string();
}

std::vector<std::string> view_files() {
    const SiyuanConfig& config = SiyuanConfig::instance();
    const std::filesystem::path folder =
        path_join(config.data_dir, SiyuanConfig::storage_sub_dir, SiyuanConfig::av_sub_dir);
    std::vector<std::string> files;
    // A missing view folder gives no files and no unread entry.
    if (!std::filesystem::is_directory(folder)) {
        return files;
    }
    // Only the folder's own entries are read, not its subfolders, and only regular files with the
    // view extension.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() &&
            entry.path().extension() == SiyuanConfig::av_file_extension) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

// Why the text of a view file gives no links, if it does not.
std::optional<std::string> view_links(const std::string& text, std::vector<std::string>& links) {
    const Json view = parse_json(text, false);
    if (view.is_discarded()) {
        return "not valid JSON";
    }
    std::optional<std::vector<std::string>> found = view_asset_links(view);
    if (!found) {
        return "not a database view";
    }
    // `links` is filled only on success, so a failed view contributes no names.
    links = std::move(*found);
    return std::nullopt;
}

// The links of the view file at `path`; a file that cannot be read could hold references and is
// listed as unread.
Task<void> add_view(References& found, const std::string& path) {
    std::string text;
    std::optional<std::string> reason;
    try {
        text = co_await async_read_file(path);
    } catch (const std::exception& e) {
        // A failed read becomes the reason, and the parse is then skipped.
        reason = e.what();
    }
    std::vector<std::string> links;
    if (!reason) {
        reason = view_links(text, links);
    }
    if (reason) {
        found.unread.push_back({"view:" + path, view_shown(path), *reason});
    }
    for (const std::string& link : links) {
        add_link(found.names, link);
    }
}

}  // namespace

Task<References> referenced_file_names() {
    // Shared with the page handler, which keeps its own copy of the pointer.
    auto names = std::make_shared<std::set<std::string>>();
    co_await add_block_references(names);
    // The block names are moved in here. `unread` starts empty and is filled from the notebooks
    // next.
    References found{std::move(*names), {}};
    NotebookLinks closed = co_await closed_notebook_links();
    for (const std::string& link : closed.links) {
        add_link(found.names, link);
    }
    // This replaces an empty vector, so nothing is lost. View failures are appended after it.
    found.unread = std::move(closed.unread);
    for (const std::string& path : view_files()) {
        // View files are read one at a time, in directory order.
        co_await add_view(found, path);
    }
    // The amount counts set entries, so a link's written and decoded forms count as two when they
    // differ.
    logger()->info("referenced_file_names | amount:" + std::to_string(found.names.size()));
    co_return found;
}
