// The asynchronous side of files stored many at once: writes and renames on the file threads,
// and one sync of a file system for every task that waits for it meanwhile.
#include <filesystem>
#include <map>
#include <memory>

#include "tools/batched_work.h"
#include "tools/file.h"

StagedFile::~StagedFile() {
    if (!kept_) {
        post_off_loop([path = path_] {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        });
    }
}

Task<StagedPtr> async_stage(std::string folder, std::string data) {
    auto staged = std::make_shared<StagedPtr>();
    std::function<void()> write = [staged, folder = std::move(folder), data = std::move(data)] {
        *staged = stage(folder, data);
    };
    co_await run_off_loop(std::move(write));
    co_return std::move(*staged);
}

Task<bool> async_rename_no_replace(std::string from, std::string to) {
    auto renamed = std::make_shared<bool>(false);
    std::function<void()> rename = [renamed, from = std::move(from), to = std::move(to)] {
        *renamed = rename_no_replace(from, to);
    };
    co_await run_off_loop(std::move(rename));
    co_return *renamed;
}

Task<void> sync_file_system(std::string folder) {
    // One batch per folder for the life of the process; only the loop thread touches the map.
    static std::map<std::string, std::shared_ptr<BatchedWork>> syncs;
    auto& batch = syncs[folder];
    if (!batch) {
        batch = std::make_shared<BatchedWork>([folder]() -> Task<void> {
            std::function<void()> sync = [folder] { sync_file_system_now(folder); };
            co_await run_waiting_off_loop(std::move(sync));
        });
    }
    const std::shared_ptr<BatchedWork> syncing = batch;
    co_await syncing->run();
}
