#pragma once
// The kernel's notebooks: listed with their flags whether open, closed or encrypted, and their
// documents kept on disk as `.sy` files (document trees in JSON; ciphertext for an encrypted
// notebook), which stay when the notebook is closed and its blocks leave the SQL table.
#include <string>
#include <vector>

#include "tools/json.h"

namespace stub {

struct Notebook {
    std::string id;
    std::string name;
    bool closed = false;
    bool encrypted = false;  // from kernel 3.7.2
};

// The notebook as lsNotebooks lists it.
Json notebook_listing(const Notebook& notebook, int sort);

// One block of a document as its tree holds it.
struct TreeBlock {
    std::string id;
    std::string type;      // the SQL `type`: "p", "h", ...
    std::string markdown;  // as stored
};

// The `.sy` tree of a document: a NodeDocument whose children are the blocks, each picture of a
// block a NodeImage with its destination in the `Data` of a NodeLinkDest.
Json document_tree(const std::string& id, const std::string& title,
                   const std::vector<TreeBlock>& blocks);

// Writes the document's file <data_dir>/<notebook id>/<document id>.sy: its tree, or bytes that
// are no JSON for an encrypted notebook.
void write_document_file(const std::string& data_dir, const Notebook& notebook,
                         const std::string& id, const Json& tree);

}  // namespace stub
