#pragma once
// The operations behind the document, database and icon routes.
#include <string>

#include "define/interface.h"
#include "entity/siyuan.h"
#include "tools/async.h"
#include "tools/base.h"

class SiyuanAction : public SingletonMeta<SiyuanAction> {
  public:
    // Stores the document's web pictures in the workspace and points its paragraphs there.
    static Task<ResourceMap> download_single_notebook_resource(std::string notebook_id,
                                                               bool toast = true);
    // Transfers the document's pictures to the end point and points its paragraphs there.
    static Task<ResourceMap> upload_single_notebook_resource(std::string notebook_id,
                                                             EndPoint end_point, bool toast = true);
    // Uploads the database's picture assets that its record does not cover, rewrites the view
    // file with the new links and writes the record back; the number of new links.
    static Task<int> upload_database_resource(std::string database_id, EndPoint end_point,
                                              bool toast = true);
    // Sets `new_icon` on every document whose icon is `old_icon`.
    static Task<void> MultiReplaceDocIcon(std::string old_icon, std::string new_icon,
                                          bool toast = true);
};
