#pragma once
// The operations behind the document, database and icon routes.
#include <string>

#include "action/progress.h"
#include "define/interface.h"
#include "entity/siyuan.h"
#include "tools/async.h"
#include "tools/base.h"

class SiyuanAction : public SingletonMeta<SiyuanAction> {
  public:
    // Each operation on pictures counts them into `progress` as they finish.
    // Stores the document's web pictures in the workspace and points its paragraphs there.
    static Task<ResourceMap> download_single_notebook_resource(std::string notebook_id,
                                                               bool toast = true,
                                                               Progress progress = {});
    // Transfers the document's pictures to the end point and points its paragraphs there.
    static Task<ResourceMap> upload_single_notebook_resource(std::string notebook_id,
                                                             EndPoint end_point, bool toast = true,
                                                             Progress progress = {});
    // Uploads the database's picture assets that its record does not cover, rewrites the view
    // file with the new links and writes the record back; the number of new links.
    static Task<int> upload_database_resource(std::string database_id, EndPoint end_point,
                                              bool toast = true, Progress progress = {});
    // Sets `new_icon` on every document whose icon is `old_icon`.
    static Task<void> MultiReplaceDocIcon(std::string old_icon, std::string new_icon,
                                          bool toast = true);
};
