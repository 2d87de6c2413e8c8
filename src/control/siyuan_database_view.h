#pragma once
// Writing uploaded links into a database's view. The kernel keeps every view in a cache of its
// own and writes it back over any outside change, so cells are written through the kernel;
// a kernel without the calls gets the loaded view document written to the view file instead.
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
    DatabaseViewWriter(std::string view_id, std::shared_ptr<Json> document, std::string path);

    // Writes the cell's new links through the kernel into the cell as it is now: only assets
    // still holding their old link change. Falls back to the view file for the rest of the
    // request when the kernel lacks the calls or refuses the cell write. The new links are in
    // the loaded document already (through the cell's `ref`).
    Task<void> write_cell(const SiyuanDataBaseResource& cell, std::vector<AssetLinkChange> changes);
    // Writes the loaded document to the view file when some cell fell back to it.
    void finish() const;

  private:
    Task<bool> write_through_kernel(const SiyuanDataBaseResource& cell,
                                    const std::vector<AssetLinkChange>& changes);

    std::string view_id_;
    std::shared_ptr<Json> document_;
    std::string path_;
    bool through_kernel_ = true;
};

using DatabaseViewPtr = std::shared_ptr<DatabaseViewWriter>;
