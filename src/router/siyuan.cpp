#include "router/siyuan.h"

#include "define/base.h"
#include "model/siyuan.h"

namespace {

Task<Json> siyuan_notebooks(const Json& body) {
    const NoteBookModel request = NoteBookModel::from(body);
    if (request.method == NotebookMethod::上传所有文档图片 ||
        request.method == NotebookMethod::下载所有文档图片) {
        co_return APIResponse({{"result", false}, {"message", IMsg::BAN}});
    }
    co_return nullptr;
}

Task<Json> siyuan_database(const Json&) {
    co_return nullptr;
}

Task<Json> siyuan_icon(const Json&) {
    co_return nullptr;
}

}  // namespace

RouteGroup siyuan_router() {
    return {"/siyuan",
            true,
            {{"POST", "/notebooks", &NoteBookModel::spec(), siyuan_notebooks},
             {"POST", "/database", &SiyuanDatabaseModel::spec(), siyuan_database},
             {"POST", "/icon", &SiyuanIconModel::spec(), siyuan_icon}}};
}
