#pragma once
// Writing uploaded links into a database's view. The kernel keeps every view in a cache of its
// own and writes it back over any outside change, so cells are written through the kernel; only
// a kernel without the calls (404) gets the view file written instead.
#include <memory>
#include <string>
#include <vector>

#include "entity/siyuan_database.h"
#include "tools/async.h"
#include "tools/json.h"

// One uploaded asset of a cell: its position at discovery, its link then, its new link.
struct AssetLinkChange {
    int position = 0;
    std::string old_link;
    std::string new_link;
};

class DatabaseViewWriter {
  public:
    DatabaseViewWriter(std::string view_id, std::string path);

    // Writes the cell's new links into the cell as it is now: only assets still holding their
    // old link change. Gives the changes written; none when the kernel refused the cell (an
    // error line). A kernel without the calls sends this and every later cell of the request
    // to the view file, read again for each cell just before it is written.
    Task<std::vector<AssetLinkChange>> write_cell(const SiyuanDataBaseResource& cell,
                                                  std::vector<AssetLinkChange> changes);

  private:
    // Nothing when the kernel lacks the calls.
    Task<std::optional<std::vector<AssetLinkChange>>> write_through_kernel(
        const SiyuanDataBaseResource& cell, const std::vector<AssetLinkChange>& changes);
    Task<std::vector<AssetLinkChange>> write_to_file(const SiyuanDataBaseResource& cell,
                                                     std::vector<AssetLinkChange> changes);

    std::string view_id_;
    std::string path_;
    bool through_kernel_ = true;
};

using DatabaseViewPtr = std::shared_ptr<DatabaseViewWriter>;
