#pragma once
// Stand-in of the note application's kernel API: SQL over an in-memory `blocks` table, block
// attributes, block updates and toasts, all recorded for inspection. Handlers run on the stub
// server's thread; every public call is safe from the test thread.
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "support/stub_server.h"
#include "tools/json.h"

namespace stub {

struct Toast {
    std::string msg;
    int timeout = 0;
    bool error = false;  // pushed through pushErrMsg

    bool operator==(const Toast&) const = default;
};

struct BlockUpdate {
    std::string id;
    std::string data_type;
    std::string data;

    bool operator==(const BlockUpdate&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Toast& toast);
std::ostream& operator<<(std::ostream& out, const BlockUpdate& update);

class FakeKernel {
  public:
    FakeKernel();
    ~FakeKernel();
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    std::string base_url() const;  // calls go to <base_url>/api/<path>

    // One row; members are column names, missing columns keep their defaults ('' or 0). Without
    // an "ial" member the row gets one built from its id, updated and attributes.
    void add_block(const Json& row);
    void add_document(const std::string& id, const std::string& title);
    void add_paragraph(const std::string& id, const std::string& root_id,
                       const std::string& markdown);

    // Merges text attributes into the block's attributes and rebuilds its `ial`, as
    // setBlockAttrs does.
    void set_attrs(const std::string& id, const Json& attrs);
    Json attrs(const std::string& id) const;            // an object, empty when the block has none
    std::string markdown(const std::string& id) const;  // throws when no such block

    std::vector<std::string> statements() const;  // every SQL statement received, in order
    std::vector<Toast> toasts() const;
    std::vector<BlockUpdate> updates() const;
    std::vector<Request> requests() const;  // every request, with headers and body
    void clear_history();                   // forgets statements, toasts, updates, requests
    // Back to an empty kernel: no blocks, no attributes, no history, normal answers.
    void reset();

    // Every call to `path` (every call at all when empty) gets `reply` instead of its answer and
    // changes nothing.
    void answer_with(Response reply, const std::string& path = "");
    void answer_normally();

  private:
    class Database;

    Response handle(const Request& request);
    const Response* scripted_reply(const std::string& path) const;
    Json query_sql(const Json& body);
    Json get_block_attrs(const Json& body);
    Json set_block_attrs(const Json& body);
    Json update_block(const Json& body);
    Json push_toast(const Json& body, bool error);
    Json attrs_of(const std::string& id) const;
    void merge_attrs(const std::string& id, const Json& attrs);
    void refresh_ial(const std::string& id);

    mutable std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::map<std::string, Json> attrs_;
    std::vector<std::string> statements_;
    std::vector<Toast> toasts_;
    std::vector<BlockUpdate> updates_;
    std::map<std::string, Response> scripted_;
    StubServer server_;  // last: its thread calls handle() until it is destroyed
};

}  // namespace stub
