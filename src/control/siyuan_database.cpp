// One asset cell of a database: classified against the database record, uploaded, written
// into the view document.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "api/siyuan.h"
#include "control/siyuan.h"
#include "define/siyuan.h"
#include "interface/registry.h"
#include "log.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("control");
    return named;
}

// One database record serves every asset cell, so a cell's `redundant` links (recorded, but
// none of its own paths) include the links of the other cells. A cell with nothing new removes
// one occurrence of each of them EXCEPT the paths of fetched picture assets of any asset cell of
// the database: afterwards the record holds exactly the links under which the database's
// uploaded assets lie (a later run finds them covered and sends nothing), and links that no cell
// holds any more are gone. With a single asset cell nothing is kept back, as it must be.
void prune(Json& record, const std::set<std::string>& redundant, const AssetPathsPtr& kept) {
    for (const auto& link : redundant) {
        if (kept && kept->count(link) > 0) {
            continue;
        }
        const auto found = std::find(record.begin(), record.end(), Json(link));
        if (found != record.end()) {
            record.erase(found);
        }
    }
}

// The size of the cell's assets that a receiver took.
long long bytes_of(const SiyuanDataBaseResource& cell, const std::map<int, std::string>& sent) {
    long long bytes = 0;
    for (const auto& item : sent) {
        const auto asset = cell.urls.find(item.first);
        bytes += asset == cell.urls.end() ? 0 : asset->second->file_size;
    }
    return bytes;
}

}  // namespace

Task<int> SiyuanControl::upload_database_resource(DatabaseCellPtr resource, RecordPtr custom_record,
                                                  DatabaseViewPtr view, LogLevel log_level,
                                                  EndPoint end_point_enum, bool toast,
                                                  AssetPathsPtr asset_paths, PendingPtr pending,
                                                  Progress progress) {
    IBase& receiver = EndPointMap(end_point_enum);
    const std::string remote_path = remote_path_of(end_point_enum);
    const auto recorded = custom_record->get<std::vector<std::string>>();
    IBase::DatabaseCheck check =
        IBase::is_same_as_record_database(*resource, remote_path, recorded);
    const std::size_t to_send = check.not_exist.size();
    progress.skipped(resource->urls.size() - to_send);
    if (check.not_exist.empty()) {
        prune(*custom_record, check.redundant, asset_paths);
        co_return 0;
    }
    std::map<int, std::string> new_urls =
        co_await receiver.receive_database(std::move(check.not_exist), log_level);
    // An empty link would wipe the cell's picture: it counts as not transferred.
    std::erase_if(new_urls, [](const auto& item) { return item.second.empty(); });
    if (new_urls.empty()) {
        progress.failed(to_send);
        co_return 0;
    }
    progress.sent(bytes_of(*resource, new_urls));
    if (pending) {
        for (const auto& item : new_urls) {
            pending->add(item.second);
        }
        co_await pending->save();
    }
    const int count =
        co_await _UploadDatabaseInfo(resource, std::move(new_urls), custom_record, view);
    progress.done(static_cast<std::size_t>(count));
    progress.failed(to_send - static_cast<std::size_t>(count));
    if (toast && count > 0) {
        const std::string message = fmt::format(fmt::runtime(SiyuanMessage::上传成功_单列文件),
                                                fmt::arg("filenames", resource->filenames));
        co_await APISiyuan::async_push_msg(message);
    }
    co_return count;
}

Task<int> SiyuanControl::_UploadDatabaseInfo(DatabaseCellPtr resource,
                                             std::map<int, std::string> new_urls, RecordPtr record,
                                             DatabaseViewPtr view) {
    std::vector<AssetLinkChange> changes;
    for (const auto& [position, link] : new_urls) {
        const Json& asset = resource->ref->at(static_cast<std::size_t>(position));
        changes.push_back({position, asset.at("content").get<std::string>(), link});
    }
    const std::vector<AssetLinkChange> written = co_await view->write_cell(*resource, changes);
    for (const auto& change : changes) {
        const bool landed = std::any_of(written.begin(), written.end(), [&](const auto& w) {
            return w.position == change.position;
        });
        if (!landed) {
            logger()->warn(
                "SiyuanControl.upload_database_resource | copy not linked from its "
                "cell | key:{} item:{} url:{} new_url:{}",
                resource->key_id, resource->item_id, change.old_link, change.new_link);
            continue;
        }
        resource->ref->at(static_cast<std::size_t>(change.position))["content"] = change.new_link;
        record->push_back(change.new_link);
    }
    co_return static_cast<int>(written.size());
}
