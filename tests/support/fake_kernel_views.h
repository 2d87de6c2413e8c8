#pragma once
// The kernel's database views: each view file is read once into a cache that has no expiry, so
// a file rewritten from outside is not seen, and the next save writes the cached view back.
#include <map>
#include <string>

#include "tools/json.h"

namespace stub {

// One line as Go's encoder writes it: no spaces, `<`, `>` and `&` as \u escapes, non-ASCII as
// is; members keep their order.
std::string go_json(const Json& value);

class ViewCache {
  public:
    void set_data_dir(std::string data_dir);
    void clear();  // forgets every cached view (the kernel after a full reindex)

    // The view as the kernel holds it; read from its file on first use. Throws when there is
    // no such view.
    Json& view(const std::string& av_id);
    bool has(const std::string& av_id);
    bool has_key(const std::string& av_id, const std::string& key_id);
    // Writes the cached view to its file, leaving out empty `values` and `mAsset` members.
    void save(const std::string& av_id);
    // Replaces the cell of column `key_id` and item `item_id` by the typed member of `value`
    // (a new cell when there is none), saves the view and answers the cell.
    Json set_cell(const std::string& av_id, const std::string& key_id, const std::string& item_id,
                  const Json& value);

  private:
    std::string file_of(const std::string& av_id) const;

    std::string data_dir_;
    std::map<std::string, Json> views_;
};

}  // namespace stub
