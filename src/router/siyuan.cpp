/*
 * Answers the three guarded /siyuan routes. Each handler turns its validated body into a model and
 * refuses or ignores the methods it does not serve. A dry run calls only the SiyuanPlan or ISiyuan
 * lookups and returns a plan. A real run calls SiyuanAction, handing on the Progress it was given,
 * then saves Record before replying. Replies are APIResponse envelopes, or null when the method
 * matches no branch.
 */
#include "router/siyuan.h"

#include "action/siyuan.h"
#include "action/siyuan_plan.h"
#include "define/base.h"
#include "entity/siyuan.h"
#include "interface/local.h"
#include "model/siyuan.h"
#include "router/progress.h"

namespace {

// The envelope every real run answers with; a dry run uses planned() instead, which adds its plan
// beside the same result and message.
Json ok() {
    return APIResponse({{"result", true}, {"message", IMsg::OK}});
}

// The answer of a dry run: what the request would do.
Json planned(Json plan) {
    return APIResponse({{"result", true}, {"message", IMsg::OK}, {"plan", std::move(plan)}});
}

// A dry run of a notebook method that is not banned: its plan, or for reloadInfo, which moves
// nothing, the files it would write.
Task<Json> notebook_plan(const NoteBookModel& request) {
    const std::string& method = request.method;
    if (method == NotebookMethod::下载指定文档图片) {
        Json plan = co_await SiyuanPlan::download_document(request.notebook_id);
        co_return planned(std::move(plan));
    }
    if (method == NotebookMethod::上传指定文档图片) {
        Json plan = co_await SiyuanPlan::upload_document(request.notebook_id, request.end_point);
        co_return planned(std::move(plan));
    }
    if (method == NotebookMethod::加载文件信息) {
        co_return planned({{"writes", Json::array({ISiyuan::cache_file_name, Record::name_file})}});
    }
    // Reached only for a method outside the three planned ones; siyuan_notebooks passes this null
    // straight through as the reply body.
    co_return nullptr;
}

Task<Json> siyuan_notebooks(const Json& body, Progress progress) {
    const NoteBookModel request = NoteBookModel::from(body);
    const std::string& method = request.method;
    // Checked before dry_run, so even a dry run of either all-documents method is refused with
    // IMsg::BAN instead of being planned.
    if (method == NotebookMethod::上传所有文档图片 || method == NotebookMethod::下载所有文档图片) {
        co_return APIResponse({{"result", false}, {"message", IMsg::BAN}});
    }
    if (request.dry_run) {
        co_return co_await notebook_plan(request);
    }
    if (method == NotebookMethod::下载指定文档图片) {
        co_await SiyuanAction::download_single_notebook_resource(request.notebook_id, true,
                                                                 progress);
        // Record is saved only once the action has returned; if the action raises, this save is
        // skipped and the raise reaches the router.
        co_await Record::instance().save();
        co_return ok();
    }
    if (method == NotebookMethod::上传指定文档图片) {
        co_await SiyuanAction::upload_single_notebook_resource(request.notebook_id,
                                                               request.end_point, true, progress);
        co_await Record::instance().save();
        co_return ok();
    }
    if (method == NotebookMethod::加载文件信息) {
        // Unlike the two transfer branches, no Record save follows this call.
        co_await ISiyuan::get_resource_record(true);
        co_return ok();
    }
    // An unrecognised method yields a null body, not an error envelope.
    co_return nullptr;
}

Task<Json> siyuan_database(const Json& body, Progress progress) {
    const SiyuanDatabaseModel request = SiyuanDatabaseModel::from(body);
    // Only this one method is served on /database; any other gets a null body, dry run or not.
    if (request.method != NotebookMethod::上传指定数据库中的所有资源文件) {
        co_return nullptr;
    }
    if (request.dry_run) {
        // The plan is built from the same database_id and end_point that the real upload below
        // uses.
        Json plan = co_await SiyuanPlan::upload_database(request.database_id, request.end_point);
        co_return planned(std::move(plan));
    }
    co_await SiyuanAction::upload_database_resource(request.database_id, request.end_point, true,
                                                    progress);
    co_await Record::instance().save();
    co_return ok();
}

Task<Json> siyuan_icon(const Json& body) {
    const SiyuanIconModel request = SiyuanIconModel::from(body);
    if (request.dry_run) {
        // The dry run lists the documents GetDocByIcon returns for old_icon, together with the
        // icon they would get; toast is used only by the real replacement.
        std::vector<std::string> documents = co_await ISiyuan::GetDocByIcon(request.old_icon);
        co_return planned({{"documents", std::move(documents)}, {"icon", request.new_icon}});
    }
    co_await SiyuanAction::MultiReplaceDocIcon(request.old_icon, request.new_icon, request.toast);
    co_return ok();
}

}  // namespace

// Every route here is a POST whose body is checked against its model's schema. The group's guarded
// flag puts its requests under the router's guard (validate_siyuan_init). tracked() is given each
// route's full path, prefix included.
RouteGroup siyuan_router() {
    return {"/siyuan",
            true,
            {{"POST", "/notebooks", &NoteBookModel::schema(),
              tracked("/siyuan/notebooks", siyuan_notebooks)},
             {"POST", "/database", &SiyuanDatabaseModel::schema(),
              tracked("/siyuan/database", siyuan_database)},
             {"POST", "/icon", &SiyuanIconModel::schema(), tracked("/siyuan/icon", siyuan_icon)}}};
}
