#pragma once
// Client of the note application's kernel API, and the SQL statements the service sends it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "api/base.h"
#include "tools/async.h"
#include "tools/json.h"

// Why the kernel did not do a write: its `code` (as JSON text) and `msg`.
struct KernelRefusal {
    std::string code;
    std::string msg;
};

class APISiyuan : public BaseAPI {
  public:
    // Asynchronous calls on the shared client. Each answers the kernel's reply object unchanged;
    // a kernel that cannot be reached, a refused token (401) or a reply that is not JSON raises.
    static Task<Json> async_sql_query(std::string stmt);
    static Task<Json> get_block_attr(std::string _id);
    static Task<Json> set_block_attr(std::string _id, Json _attrs);
    static Task<Json> update_block(std::string _id, std::string _data,
                                   std::string data_type = "markdown");
    static Task<Json> async_push_msg(std::string msg, int timeout = 7000);
    // The block's Markdown with its attribute list, current at once (SQL lags behind writes).
    static Task<Json> get_block_kramdown(std::string _id);
    // Database views as the kernel holds them; nothing when the kernel lacks the call (404).
    // The row goes under both of its member names: older kernels read only `rowID`, newer ones
    // refuse `rowID` alone, every one takes both.
    static Task<std::optional<Json>> get_attribute_view(std::string av_id);
    static Task<std::optional<Json>> set_attribute_view_block_attr(std::string av_id,
                                                                   std::string key_id,
                                                                   std::string item_id, Json value);
    // Every notebook, open, closed and encrypted alike, with its flags.
    static Task<Json> ls_notebooks();
    // Answers once the kernel has written its pending transactions and committed its queued
    // index updates, so that SQL shows every earlier write; nothing when the kernel lacks the
    // call (404).
    static Task<std::optional<Json>> flush_transaction();

    // When this service last wrote a block, an attribute or a database cell (the later of the
    // request and its answer); nothing before its first write.
    static std::optional<std::chrono::steady_clock::time_point> last_write();

    // Nothing when the reply to a write says the kernel did it, else its reason. A block update
    // is done with code 0 and an operation in `data`; an attribute write with code 0; a cell
    // write with code 0 and the written cell in `data.value` (a kernel that did not understand
    // the body answers code 0 without one and wrote nothing). A view is read with code 0 and
    // the view in `data.av` (null for an unknown view).
    static std::optional<KernelRefusal> update_refusal(const Json& reply);
    static std::optional<KernelRefusal> attrs_refusal(const Json& reply);
    static std::optional<KernelRefusal> cell_refusal(const Json& reply);
    static std::optional<KernelRefusal> view_refusal(const Json& reply);
    // A flush is done with code 0.
    static std::optional<KernelRefusal> flush_refusal(const Json& reply);

    // Error toast in the note application, sent blocking: the loop waits for the kernel.
    static Json push_err_msg(const std::string& msg, int timeout = 7000);
    // The same error toast on the shared client, for work that must not hold the loop.
    static Task<Json> async_push_err_msg(std::string msg, int timeout = 7000);

    // Counts the rows under `where` and tells `on_total` the count, then hands the rows to
    // `handler` page by page (`step` rows per page), each page only after the handler has
    // finished the previous one; an empty page ends the paging. Returns the count; throws when
    // the count statement gives no row or the kernel refuses a page statement.
    using PageStatement =
        std::function<std::string(const std::string& where, int limit, long long offset)>;
    using PageHandler = std::function<Task<void>(const Json& rows)>;
    using TotalHandler = std::function<void(long long total)>;
    static Task<long long> paging(std::string where, PageStatement page, int step,
                                  PageHandler handler, TotalHandler on_total = {});
};

// Fragments from which the statements are put together. Values from requests enter only as
// string literals with their single quotes doubled.
struct SQLWhere {
    static constexpr const char* table = "blocks";
    static constexpr const char* alias = "b";
    static constexpr const char* and_ = " and ";

    static std::string literal(const std::string& value);
    // Paragraphs that may hold a picture: type in ('p') and markdown like '%![%'.
    static std::string paragraphs();
    static std::string paragraphs_of(const std::string& document_id);  // root_id, then paragraphs
    static std::string block(const std::string& id);                   // id equals
    static std::string documents_with_icon(const std::string& icon);   // type in ('d'), ial like
    static std::string with_picture_reference();  // any type, markdown holds "!["
};

std::string count_statement(const std::string& where);
std::string paragraph_page_statement(const std::string& where, int limit, long long offset);
std::string markdown_page_statement(const std::string& where, int limit, long long offset);
std::string id_page_statement(const std::string& where, int limit, long long offset);
std::string whole_block_statement(const std::string& where);
