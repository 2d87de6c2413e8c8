/*
 * Builds the dry-run plan of a document's picture transfer. plan_document discovers the paragraph
 * pictures, reads the document record, replays the pending record into that copy in memory, then
 * runs decide on each picture in discovery order. decide applies the skip reasons in a fixed order
 * and hands each remaining picture to the receiving end point's plan_receive. The two public
 * methods differ only in the Mode they pass.
 */
#include "action/siyuan_plan.h"

#include <stdexcept>

#include "action/plan_discovery.h"
#include "action/plan_entry.h"
#include "api/siyuan.h"
#include "control/siyuan.h"
#include "define/siyuan.h"
#include "interface/registry.h"
#include "interface/remote_cloud123.h"

namespace {

// `download` true makes the workspace the receiver and `end_point` is then ignored by decide;
// false sends to `end_point`.
struct Mode {
    bool download = false;
    EndPoint end_point = EndPoint::SIYUAN;
};

// The decisions of a transfer of one paragraph's picture, in the order the transfer makes them.
Task<Json> decide(DiscoveredPicture picture, RecordPtr record, Mode mode) {
    const SiyuanBlockResource& resource = *picture.resource;
    Json entry = {{"block", resource.id}, {"link", resource.url}};
    // A reason set at discovery wins over every later check.
    if (!picture.skip.empty()) {
        co_return skipped(std::move(entry), picture.skip);
    }
    // Workspace pictures are caught before the web test, so a download reports them as
    // "on_end_point" rather than "not_web".
    if (mode.download && resource.typ == ResourceType::SIYUAN) {
        co_return skipped(std::move(entry), "on_end_point");
    }
    if (mode.download && resource.typ != ResourceType::WEB) {
        co_return skipped(std::move(entry), "not_web");
    }
    // Uploads only: the link in the record for this block, compared with the end point's link
    // prefix, marks the picture as already sent.
    if (!mode.download &&
        IBase::is_same_as_record(resource, SiyuanControl::recorded_link(*record, resource.id),
                                 link_prefix_of(mode.end_point))) {
        co_return skipped(std::move(entry), "recorded");
    }
    // Reached only by pictures no earlier check skipped, so the kernel is asked about those alone.
    const bool linked = co_await SiyuanControl::_HoldsLink(resource.id, resource.url);
    if (!linked) {
        co_return skipped(std::move(entry), "not_in_paragraph");
    }
    IBase& receiver = EndPointMap(mode.download ? EndPoint::SIYUAN : mode.end_point);
    const PlannedTransfer planned = co_await receiver.plan_receive(picture.resource);
    co_return received(std::move(entry), mode.download ? "download" : "upload", planned);
}

Task<Json> plan_document(std::string notebook_id, Mode mode) {
    // Only uploads to CLOUD_123 check the link prefix, and before any discovery.
    if (!mode.download && mode.end_point == EndPoint::CLOUD_123) {
        co_await ICloud123::require_link_prefix(false);
    }
    std::vector<DiscoveredPicture> found =
        co_await discover_for_plan(SQLWhere::paragraphs_of(notebook_id));
    const Json stored = co_await SiyuanControl::GetCustomRecord(notebook_id, Json::object());
    // A record that is not an object stops the plan with the same error the transfer raises.
    if (!stored.is_object()) {
        throw std::runtime_error("the document record is not an object: " + notebook_id);
    }
    auto record = std::make_shared<Json>(stored);
    // Taken back in memory only: the pending file stays as it is.
    PendingRecord pending(notebook_id, Json::object());
    co_await pending.take_back(record);
    Json pictures = Json::array();
    // Pictures are decided one at a time, so the entries keep discovery order; each picture is
    // moved into decide.
    for (DiscoveredPicture& picture : found) {
        Json entry = co_await decide(std::move(picture), record, mode);
        pictures.push_back(std::move(entry));
    }
    // A download plan always reports EndPoint::SIYUAN here.
    co_return Json{{"document", notebook_id},
                   {"end_point", static_cast<int>(mode.end_point)},
                   {"pictures", std::move(pictures)}};
}

}  // namespace

Task<Json> SiyuanPlan::download_document(std::string notebook_id) {
    const Mode download{true, EndPoint::SIYUAN};
    Json plan = co_await plan_document(std::move(notebook_id), download);
    co_return plan;
}

Task<Json> SiyuanPlan::upload_document(std::string notebook_id, EndPoint end_point) {
    const Mode upload{false, end_point};
    Json plan = co_await plan_document(std::move(notebook_id), upload);
    co_return plan;
}
