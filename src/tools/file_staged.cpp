// The asynchronous side of files stored many at once: writes and renames on the file threads,
// and one sync of a file system for every task that waits for it meanwhile.
#include <map>
#include <memory>

#include "tools/batched_work.h"
#include "tools/file.h"

Task<std::string> async_write_beside(std::string path, std::string data) {
    auto temp = std::make_shared<std::string>();
    std::function<void()> write = [temp, path = std::move(path), data = std::move(data)] {
        *temp = write_beside(path, data);
    };
    co_await run_off_loop(std::move(write));
    co_return std::move(*temp);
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
            co_await run_off_loop(std::move(sync));
        });
    }
    const std::shared_ptr<BatchedWork> syncing = batch;
    co_await syncing->run();
}
