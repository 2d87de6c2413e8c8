#pragma once
// The workspace side of the service: picture discovery over paragraphs and documents, the
// receiver that stores pictures in the assets folder, and the workspace's resource cache.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/interface.h"
#include "entity/siyuan.h"
#include "entity/siyuan_database.h"
#include "tools/async.h"
#include "tools/base.h"

class ISiyuan : public IBase, public SingletonMeta<ISiyuan> {
  public:
    static constexpr const char* cache_file_name = "siyuan.json";

    // Called with each picture as soon as it is fetched and named.
    using FoundResource = std::function<void(const ResourcePtr&)>;

    // Pages through the paragraphs under `where` and gives each paragraph's first picture,
    // fetched and named, keyed by block id in the order the fetches completed. The pictures keep
    // digest and size, and of a web picture's bytes what `keep` says. `on_found` sees each
    // picture as it is named, so that its transfer can begin while discovery goes on.
    static Task<ResourceMap> async_quick_get_resource(std::string where, int step = 200,
                                                      bool keep_ori = false,
                                                      WebBytes keep = WebBytes::none,
                                                      FoundResource on_found = {});
    // Ids of the documents whose icon is `icon`.
    static Task<std::vector<std::string>> GetDocByIcon(std::string icon, int step = 200);

    // Stores the picture directly inside the assets folder; its workspace link, or nothing when
    // it has no bytes or its name would leave the folder.
    Task<std::optional<std::string>> receive(ResourcePtr resource, LogLevel log_level) override;
    // The name receive() would store the picture under now, seen without writing.
    Task<PlannedTransfer> plan_receive(ResourcePtr resource) override;
    // Save path and workspace link of a file name.
    static std::pair<std::string, std::string> _GetSaveInfo(const std::string& filename);

    // Discovers every picture of the workspace, writes siyuan.json and rebuilds the name counts.
    static Task<std::pair<ResourceMap, Json>> get_resource_record(bool keep_ori);
    static Task<Json> renew_cache(bool keep_ori);
    Task<Json> load_cache(bool renew) override;

    // The database behind a block: its asset cells, the loaded view document and its path; no
    // cells and no document when there is nothing to read.
    struct DatabaseResources {
        std::vector<DatabaseCellPtr> cells;
        std::shared_ptr<Json> document;
        std::string path;
        std::string view_id;
    };
    // Gives, once it is sure that the database has asset cells and before any asset is fetched,
    // which assets need no fetch.
    using CoveredSource = std::function<Task<SiyuanDataBaseResource::Covered>()>;
    static Task<DatabaseResources> async_get_database_resource(std::string where,
                                                               CoveredSource covered = {});
};
