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
};
