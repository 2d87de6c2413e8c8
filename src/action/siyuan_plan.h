#pragma once
// Plans of the document and database operations: what a request would do, decided as the
// operation decides, with nothing moved or written (no transfer, no file, no kernel write, no
// toast, no pending record). A plan neither waits for nor holds off other operations.
#include <string>

#include "define/interface.h"
#include "tools/async.h"
#include "tools/json.h"

class SiyuanPlan {
  public:
    // For each paragraph with a picture: {"block", "link", "action"} and, as "action" is
    // "download" or "upload", "name" and "new_link" ("new_link_from": "receiver" when only the
    // receiver can tell it), or for "skip" the "reason".
    static Task<Json> download_document(std::string notebook_id);
    static Task<Json> upload_document(std::string notebook_id, EndPoint end_point);
    // The same for each picture asset of the database's cells, told by "cell" and "position".
    static Task<Json> upload_database(std::string database_id, EndPoint end_point);
};
