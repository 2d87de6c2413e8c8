#pragma once
// What the kernel stand-in holds and how each of its calls changes it. Used by FakeKernel under
// its lock only.
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_kernel.h"
#include "support/fake_kernel_index.h"
#include "support/fake_kernel_notebooks.h"
#include "support/fake_kernel_views.h"

namespace stub {

// A call the kernel answers with a non-zero `code` (HTTP 200).
struct KernelError : std::runtime_error {
    KernelError(int code, const std::string& msg, std::chrono::milliseconds delay = {})
        : std::runtime_error(msg), code(code), delay(delay) {}
    int code;
    std::chrono::milliseconds delay;  // how long the kernel takes before it answers
};

// A handler that panics: the kernel has answered code 0 already. Json's own errors on a missing
// or mistyped body member count as one too.
struct KernelPanic : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class KernelState {
  public:
    struct Block {
        Json row;  // its columns, without `ial`; `markdown` as stored, not as SQL shows it
        Attrs attrs;
    };

    bool lock_password = false;
    bool kramdown_exported = false;  // getBlockKramdown as before kernel 3.3.0
    std::chrono::milliseconds index_lag{0};
    AvCalls av_calls = AvCalls::current;
    ReadOnly read_only = ReadOnly::off;
    bool flush_call = true;  // kernels before 2.12.0 lack flushTransaction
    std::string data_dir;    // where the notebooks keep their documents
    ViewCache views;
    std::vector<std::string> statements;
    std::vector<Toast> toasts;
    std::vector<BlockUpdate> updates;
    std::map<std::string, Response> scripted;
    std::map<std::string, Response> scripted_once;

    // Test-side changes, seen by SQL at once.
    void add(Json row, Attrs attrs);
    // A user's edit: new Markdown, attributes kept, seen by SQL after the lag.
    void edit_markdown(const std::string& id, const std::string& markdown);
    // A user's deletion, seen by SQL after the lag.
    void remove(const std::string& id);
    void add_notebook(const Notebook& notebook);
    // Closing takes the notebook's rows out of the SQL table at once; opening puts them back.
    void set_notebook_closed(const std::string& id, bool closed);
    const Block* find(const std::string& id) const;
    void settle_index();
    void clear();

    // The calls: the reply's `data` for a body, or KernelError. A body member that is missing
    // or of the wrong kind throws Json's own errors (the kernel's handler panics).
    Json query_sql(const Json& body);
    Json get_block_attrs(const Json& body);
    Json set_block_attrs(const Json& body);
    Json update_block(const Json& body);
    Json get_block_kramdown(const Json& body);
    Json push_msg(const Json& body);
    Json push_err_msg(const Json& body);
    Json get_attribute_view(const Json& body);
    Json set_attribute_view_block_attr(const Json& body);
    Json ls_notebooks(const Json& body);
    Json flush_transaction(const Json& body);

  private:
    Json push_toast(const Json& body, bool error);
    Block& existing(const std::string& id, const std::string& failure);
    Block& existing_for_update(const std::string& id);
    // The row as SQL shows it, queued behind the lag (or shown at once as well).
    void reindex(const std::string& id, bool at_once = false);
    void flush_index();
    void index_row(const std::string& id);
    const Notebook* notebook_of(const Json& row) const;
    // Writes the `.sy` file of the document `root_id` when it belongs to a known notebook.
    void write_document(const std::string& root_id);

    BlockIndex index_;
    std::map<std::string, Block> blocks_;
    std::map<std::string, std::string> removed_roots_;  // removed block -> its document
    std::vector<Notebook> notebooks_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> pending_;
};

}  // namespace stub
