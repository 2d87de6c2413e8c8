#pragma once
// Stand-in of the note application's kernel API, answering as the real kernel does: token check,
// block-id check, SQL over an in-memory `blocks` table (with the kernel's LIMIT rewrite and,
// when switched on, its indexing lag, which flushTransaction ends), block attributes stored
// escaped, block updates that keep only the attributes their Markdown carries, toasts, database
// views behind a cache, and notebooks whose documents it keeps as `.sy` files in the data folder
// (closed and encrypted notebooks listed, but out of the SQL table). Every call is recorded for
// inspection. Handlers run on the stub server's thread; every public call
// is safe from the test thread.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_kernel_ial.h"
#include "support/fake_kernel_notebooks.h"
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

// Which database-cell calls the kernel offers, and under which member name
// setAttributeViewBlockAttr takes the row.
enum class AvCalls {
    current,      // 3.7.0 on: `itemID`; `rowID` alone is refused
    both,         // 3.3.1 to 3.6.x: either name
    row_id_only,  // up to 3.3.0: `rowID` only; `itemID` alone answers code 0, writes nothing
    missing,      // a kernel before the calls: 404
};

// A kernel started read-only refuses every write (and the view read) with code -1 and
// `data` {"closeTimeout": 5000}.
enum class ReadOnly {
    off,
    sql_allowed,  // kernels before 3.6.0 still answer SQL statements
    sql_refused,  // from 3.6.0 the statements are refused too
};

class FakeKernel {
  public:
    static constexpr const char* kToken = "stand-in-api-token";
    static constexpr int kSearchLimit = 64;

    FakeKernel();
    ~FakeKernel();
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    std::string base_url() const;  // calls go to <base_url>/api/<path>

    // A lock-screen password is set: a call without the right prefixed token is refused (401).
    void set_lock_password(bool set);
    // How long the SQL table lags behind attribute writes and block updates (the kernel: 3 s).
    void set_index_lag(std::chrono::milliseconds lag);
    // SQL sees every write made so far, as if the lag had passed.
    void settle_index();
    // The workspace data folder, where the database views and the notebooks' documents live.
    void set_data_dir(const std::string& data_dir);
    // A notebook. The documents added with its id as their `box` (and their blocks) are its
    // own: each is written to <data dir>/<notebook id>/<document id>.sy whenever one of its
    // blocks changes.
    void add_notebook(const Notebook& notebook);
    // As the user closing (or opening) a notebook: its blocks leave (or rejoin) the SQL table,
    // its files stay.
    void set_notebook_closed(const std::string& id, bool closed);
    // A kernel before 2.12.0 answers flushTransaction 404.
    void set_flush_call(bool available);
    void set_av_calls(AvCalls calls);
    // A kernel before 3.3.0: getBlockKramdown gives a stored space of a link as "%20".
    void set_kramdown_exported(bool exported);
    void set_read_only(ReadOnly mode);

    // One block; members are column names, missing columns keep their defaults ('' or 0). The
    // block's attributes come from its "ial" member when it has one, else from its id and
    // updated time.
    void add_block(const Json& row);
    // A document titled `title` (attributes id, title, type, updated), in notebook `box`.
    void add_document(const std::string& id, const std::string& title, const std::string& box = "");
    // A paragraph with `markdown` (as stored; SQL shows its links' spaces as "%20") and, beside
    // id and updated, the attributes `attrs`.
    void add_paragraph(const std::string& id, const std::string& root_id,
                       const std::string& markdown, const Attrs& attrs = {});

    // As the user setting attributes in the application (setBlockAttrs rules).
    void set_attrs(const std::string& id, const Json& attrs);
    // As the user typing in the editor: the paragraph's Markdown changes, its attributes stay.
    void edit_markdown(const std::string& id, const std::string& markdown);
    // As the user deleting the block.
    void remove_block(const std::string& id);
    Json attrs(const std::string& id) const;            // getBlockAttrs: {} when no such block
    std::string markdown(const std::string& id) const;  // as stored; throws when no such block

    // The database view as the kernel holds it; throws when there is none.
    Json view(const std::string& av_id) const;
    // The kernel's next save of the view (after any change made in the application).
    void save_view(const std::string& av_id);
    // As the user changing a cell in the application (setAttributeViewBlockAttr rules).
    void edit_cell(const std::string& av_id, const std::string& key_id, const std::string& item_id,
                   const Json& value);

    // `action` runs once, on the kernel's thread, when the next call to `path` (e.g.
    // "/api/notification/pushMsg") arrives and before it is handled: a user's edit made while
    // the service works. before_call waits for the `nth` call from now instead.
    void before_next_call(const std::string& path, std::function<void()> action);
    void before_call(const std::string& path, int nth, std::function<void()> action);

    std::vector<std::string> statements() const;  // every SQL statement received, in order
    std::vector<Toast> toasts() const;
    std::vector<BlockUpdate> updates() const;
    std::vector<Request> requests() const;  // every request, with headers and body
    void clear_history();                   // forgets statements, toasts, updates, requests
    // Back to an empty kernel with every switch at its default.
    void reset();

    // Every call to `path` (every call at all when empty) gets `reply` instead of its answer and
    // changes nothing; answer_next_with does that for the next call to `path` only.
    void answer_with(Response reply, const std::string& path = "");
    void answer_next_with(Response reply, const std::string& path);
    void answer_normally();

  private:
    struct Block;
    struct State;

    Response handle(const Request& request);
    std::function<void()> take_hook(const std::string& path);

    struct Hook {
        int calls_left = 0;
        std::function<void()> action;
    };

    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
    std::map<std::string, Hook> hooks_;
    StubServer server_;  // last: its thread calls handle() until it is destroyed
};

}  // namespace stub
