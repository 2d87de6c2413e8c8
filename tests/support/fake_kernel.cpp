/*
 * Answers the note kernel's HTTP API from in-memory state: each request from the stub server goes
 * through handle, which runs a due hook, then any scripted reply, then the route, token, read-only
 * and body checks, and finally the KernelState member that kernel_calls maps the path to. Every
 * test-side setter and reader takes mutex_ before touching the shared State, as handle does, so
 * the server thread and the test thread never see it half changed. Hooks run before handle takes
 * the lock, so a hook's action may call the locking setters without deadlocking on the
 * non-recursive mutex.
 */
#include "support/fake_kernel.h"

#include <optional>
#include <set>

#include "support/fake_kernel_state.h"

namespace stub {

namespace {

// Every kernel answer uses the {"code","msg","data"} envelope; no status argument is passed here,
// unlike auth_failed's 401.
Response kernel_reply(int code, const std::string& msg, const Json& data) {
    return json_response(go_json(Json{{"code", code}, {"msg", msg}, {"data", data}}));
}

// A refused token: 401 and a body without `data`.
Response auth_failed(const std::string& msg) {
    return json_response(go_json(Json{{"code", -1}, {"msg", msg}}), 401);
}

// handle pairs this message with code -1 and {"closeTimeout": 5000}.
constexpr const char* kReadOnly = "This operation is not supported in read-only mode";

// Unknown paths, non-POST methods and calls switched off all get this plain-text body, not a JSON
// envelope.
Response not_found() {
    Response r;
    r.status = 404;
    r.body = "404 page not found";
    return r;
}

// The token of an Authorization header that carries one of the kernel's prefixes.
std::optional<std::string> prefixed_token(const std::string& header) {
    // Only these four spellings count: "Token abc" gives "abc", but "TOKEN abc" or an empty header
    // gives nullopt, which handle treats as no token at all.
    for (const char* prefix : {"Token ", "token ", "Bearer ", "bearer "}) {
        const std::string p = prefix;
        if (header.compare(0, p.size(), p) == 0)
            return header.substr(p.size());
    }
    return std::nullopt;
}

using Call = Json (KernelState::*)(const Json&);

// The calls a read-only kernel refuses (the statements only from 3.6.0).
bool refused_when_read_only(const std::string& path, ReadOnly mode) {
    // sql_allowed refuses these five paths and still passes /api/query/sql; sql_refused refuses
    // all six; off refuses none.
    static const std::set<std::string> writes = {
        "/api/attr/setBlockAttrs", "/api/block/updateBlock", "/api/av/getAttributeView",
        "/api/av/setAttributeViewBlockAttr", "/api/sqlite/flushTransaction"};
    return mode != ReadOnly::off &&
           (writes.count(path) > 0 || (mode == ReadOnly::sql_refused && path == "/api/query/sql"));
}

// A path missing from this table answers 404 even to a POST; the table is built once, on first
// use.
const std::map<std::string, Call>& kernel_calls() {
    static const std::map<std::string, Call> calls = {
        {"/api/query/sql", &KernelState::query_sql},
        {"/api/attr/getBlockAttrs", &KernelState::get_block_attrs},
        {"/api/attr/setBlockAttrs", &KernelState::set_block_attrs},
        {"/api/block/updateBlock", &KernelState::update_block},
        {"/api/block/getBlockKramdown", &KernelState::get_block_kramdown},
        {"/api/av/getAttributeView", &KernelState::get_attribute_view},
        {"/api/av/setAttributeViewBlockAttr", &KernelState::set_attribute_view_block_attr},
        {"/api/notification/pushMsg", &KernelState::push_msg},
        {"/api/notification/pushErrMsg", &KernelState::push_err_msg},
        {"/api/notebook/lsNotebooks", &KernelState::ls_notebooks},
        {"/api/sqlite/flushTransaction", &KernelState::flush_transaction},
    };
    return calls;
}

}  // namespace

// Gives the header's forward-declared State a definition; it adds nothing to KernelState.
struct FakeKernel::State : KernelState {};

// The message is dumped as JSON so quotes and escapes show in test failure output.
std::ostream& operator<<(std::ostream& out, const Toast& toast) {
    return out << (toast.error ? "error toast " : "toast ") << Json(toast.msg).dump() << " ("
               << toast.timeout << " ms)";
}

std::ostream& operator<<(std::ostream& out, const BlockUpdate& update) {
    return out << "update " << update.id << " " << update.data_type << " "
               << Json(update.data).dump();
}

// Members initialise in declaration order, so state_ exists before server_'s thread can call
// handle.
FakeKernel::FakeKernel()
    : state_(std::make_unique<State>()),
      server_([this](const Request& request) { return handle(request); }) {}

FakeKernel::~FakeKernel() = default;

std::string FakeKernel::base_url() const {
    return server_.base_url();
}

void FakeKernel::set_lock_password(bool set) {
    std::lock_guard lock(mutex_);
    state_->lock_password = set;
}

void FakeKernel::set_index_lag(std::chrono::milliseconds lag) {
    std::lock_guard lock(mutex_);
    state_->index_lag = lag;
}

void FakeKernel::settle_index() {
    std::lock_guard lock(mutex_);
    state_->settle_index();
}

// Both folders change under one lock, so no request sees the views' folder without data_dir or the
// reverse.
void FakeKernel::set_data_dir(const std::string& data_dir) {
    std::lock_guard lock(mutex_);
    state_->views.set_data_dir(data_dir);
    state_->data_dir = data_dir;
}

void FakeKernel::add_notebook(const Notebook& notebook) {
    std::lock_guard lock(mutex_);
    state_->add_notebook(notebook);
}

void FakeKernel::set_notebook_closed(const std::string& id, bool closed) {
    std::lock_guard lock(mutex_);
    state_->set_notebook_closed(id, closed);
}

void FakeKernel::set_flush_call(bool available) {
    std::lock_guard lock(mutex_);
    state_->flush_call = available;
}

void FakeKernel::set_av_calls(AvCalls calls) {
    std::lock_guard lock(mutex_);
    state_->av_calls = calls;
}

void FakeKernel::set_kramdown_exported(bool exported) {
    std::lock_guard lock(mutex_);
    state_->kramdown_exported = exported;
}

void FakeKernel::set_read_only(ReadOnly mode) {
    std::lock_guard lock(mutex_);
    state_->read_only = mode;
}

// Attributes come from "ial" when present (get<std::string> throws if it is not a string); when it
// is absent or parse_ial gives nothing, {"id":"a","updated":"u"} yields attributes id=a and
// updated=u, and an empty updated is left out.
void FakeKernel::add_block(const Json& row) {
    const std::string id = row.value("id", "");
    std::optional<Attrs> attrs;
    if (row.contains("ial"))
        attrs = parse_ial(row["ial"].get<std::string>());
    if (!attrs) {
        attrs = Attrs{{"id", id}};
        if (!row.value("updated", "").empty())
            (*attrs)["updated"] = row["updated"].get<std::string>();
    }
    std::lock_guard lock(mutex_);
    state_->add(row, *attrs);
}

void FakeKernel::add_document(const std::string& id, const std::string& title,
                              const std::string& box) {
    // Only an id that is_block_id accepts gives an `updated` attribute, its first 14 characters;
    // any other id gets none.
    const std::string updated = is_block_id(id) ? id.substr(0, 14) : "";
    Attrs attrs{{"id", id}, {"title", title}, {"type", "doc"}};
    if (!updated.empty())
        attrs["updated"] = updated;
    std::lock_guard lock(mutex_);
    state_->add({{"id", id},
                 {"root_id", id},
                 {"box", box},
                 {"type", "d"},
                 {"content", title},
                 {"fcontent", title}},
                attrs);
}

void FakeKernel::add_paragraph(const std::string& id, const std::string& root_id,
                               const std::string& markdown, const Attrs& attrs) {
    // id and updated are written after the copy, so they override any the caller passed.
    Attrs all = attrs;
    all["id"] = id;
    if (is_block_id(id))
        all["updated"] = id.substr(0, 14);
    std::lock_guard lock(mutex_);
    state_->add({{"id", id},
                 {"parent_id", root_id},
                 {"root_id", root_id},
                 {"type", "p"},
                 {"markdown", markdown}},
                all);
}

void FakeKernel::set_attrs(const std::string& id, const Json& attrs) {
    std::lock_guard lock(mutex_);
    // Goes through the same KernelState call as a setBlockAttrs request, so the same rules apply;
    // its result is dropped and any exception it throws reaches the test.
    state_->set_block_attrs({{"id", id}, {"attrs", attrs}});
}

void FakeKernel::edit_markdown(const std::string& id, const std::string& markdown) {
    std::lock_guard lock(mutex_);
    state_->edit_markdown(id, markdown);
}

void FakeKernel::remove_block(const std::string& id) {
    std::lock_guard lock(mutex_);
    state_->remove(id);
}

Json FakeKernel::attrs(const std::string& id) const {
    std::lock_guard lock(mutex_);
    // A missing block gives an empty object rather than an error, unlike markdown below.
    Json attrs = Json::object();
    if (const auto* block = state_->find(id))
        for (const auto& [name, value] : block->attrs)
            attrs[name] = value;
    return attrs;
}

std::string FakeKernel::markdown(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto* block = state_->find(id);
    if (block == nullptr)
        throw std::out_of_range("no block " + id);
    return block->row.value("markdown", "");
}

Json FakeKernel::view(const std::string& av_id) const {
    std::lock_guard lock(mutex_);
    return state_->views.view(av_id);
}

void FakeKernel::save_view(const std::string& av_id) {
    std::lock_guard lock(mutex_);
    state_->views.save(av_id);
}

void FakeKernel::edit_cell(const std::string& av_id, const std::string& key_id,
                           const std::string& item_id, const Json& value) {
    std::lock_guard lock(mutex_);
    state_->views.set_cell(av_id, key_id, item_id, value);
}

void FakeKernel::before_next_call(const std::string& path, std::function<void()> action) {
    before_call(path, 1, std::move(action));
}

void FakeKernel::before_call(const std::string& path, int nth, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    // Replaces any hook already set for the path. take_hook decrements on each arriving call: with
    // nth 3 the counter goes 2, 1, then 0 on the third call, which runs the action.
    hooks_[path] = {nth, std::move(action)};
}

std::vector<std::string> FakeKernel::statements() const {
    std::lock_guard lock(mutex_);
    return state_->statements;
}

std::vector<Toast> FakeKernel::toasts() const {
    std::lock_guard lock(mutex_);
    return state_->toasts;
}

std::vector<BlockUpdate> FakeKernel::updates() const {
    std::lock_guard lock(mutex_);
    return state_->updates;
}

std::vector<Request> FakeKernel::requests() const {
    return server_.requests();
}

void FakeKernel::clear_history() {
    {
        std::lock_guard lock(mutex_);
        state_->statements.clear();
        state_->toasts.clear();
        state_->updates.clear();
    }
    // The server's request log is kept apart from State and is cleared after the lock is released.
    server_.clear_requests();
}

void FakeKernel::reset() {
    {
        std::lock_guard lock(mutex_);
        state_->clear();
        // The lock is released before clear_history, which takes mutex_ again.
        hooks_.clear();
    }
    clear_history();
}

void FakeKernel::answer_with(Response reply, const std::string& path) {
    std::lock_guard lock(mutex_);
    state_->scripted[path] = std::move(reply);
}

void FakeKernel::answer_next_with(Response reply, const std::string& path) {
    std::lock_guard lock(mutex_);
    state_->scripted_once[path] = std::move(reply);
}

// Only standing scripts are dropped; a pending answer_next_with reply still answers its next call.
void FakeKernel::answer_normally() {
    std::lock_guard lock(mutex_);
    state_->scripted.clear();
}

std::function<void()> FakeKernel::take_hook(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto found = hooks_.find(path);
    // The hook is erased once taken, so its action runs at most once.
    if (found == hooks_.end() || --found->second.calls_left > 0)
        return {};
    auto action = std::move(found->second.action);
    hooks_.erase(found);
    return action;
}

// Route, then token, then body, as the kernel's router and middleware do. Every handled error
// is HTTP 200 with a non-zero code; a handler that panics has already answered code 0.
Response FakeKernel::handle(const Request& request) {
    // The hook fires before any script is consulted, so it runs even for a call that gets a
    // scripted reply.
    if (auto hook = take_hook(request.path))
        hook();
    std::lock_guard lock(mutex_);
    // A one-shot reply wins over standing scripts and is consumed here.
    const auto once = state_->scripted_once.find(request.path);
    if (once != state_->scripted_once.end()) {
        Response reply = std::move(once->second);
        state_->scripted_once.erase(once);
        return reply;
    }
    // The exact path is tried first, then the empty path as a catch-all for every call.
    for (const auto& path : {request.path, std::string()}) {
        const auto scripted = state_->scripted.find(path);
        if (scripted != state_->scripted.end())
            return scripted->second;
    }
    const bool av_call = request.path.rfind("/api/av/", 0) == 0;
    const bool flush_call = request.path == "/api/sqlite/flushTransaction";
    const auto call = kernel_calls().find(request.path);
    // Routing comes before the token check, so an unknown path answers 404 even without a token.
    if (request.method != "POST" || call == kernel_calls().end() ||
        (av_call && state_->av_calls == AvCalls::missing) || (flush_call && !state_->flush_call))
        return not_found();
    const auto token = prefixed_token(request.header("authorization"));
    // A prefixed token that does not match is always refused; a missing or unprefixed one is
    // refused only while a lock password is set.
    if (token && *token != kToken)
        return auth_failed("Auth failed [header: Authorization]");
    if (!token && state_->lock_password)
        return auth_failed("Auth failed [session]");
    // Checked before the body is parsed, so a write with a malformed body still gets the read-only
    // refusal.
    if (refused_when_read_only(request.path, state_->read_only))
        return kernel_reply(-1, kReadOnly, {{"closeTimeout", 5000}});
    // Parsing with exceptions off yields a discarded value on bad JSON; a valid non-object such as
    // [] is refused too.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return kernel_reply(-1, "Parses request [" + request.path + "] failed", nullptr);
    try {
        // Calls the mapped member on the shared state through its pointer-to-member.
        return kernel_reply(0, "", ((*state_).*(call->second))(body));
    } catch (const KernelError& e) {
        Response reply = kernel_reply(e.code, e.what(), nullptr);
        // The error's delay is carried onto the reply, so a refusal can also come late.
        reply.delay = e.delay;
        return reply;
    } catch (const KernelPanic&) {
        return kernel_reply(0, "", nullptr);
    } catch (const Json::exception&) {
        // A handler reading a member of the wrong type ends here and answers like a panic: code 0
        // with null data.
        return kernel_reply(0, "", nullptr);
    }
}

}  // namespace stub
