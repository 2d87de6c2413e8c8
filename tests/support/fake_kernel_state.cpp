/*
 * Plays the kernel's side for tests. It keeps blocks as a row plus attributes, keeps notebooks,
 * and answers API calls that take a JSON body and return JSON or throw KernelError. Every change
 * to a block goes through reindex, which either writes the SQL row at once or queues it for after
 * index_lag. flush_index writes the queued rows that are due, and query_sql calls it first, so a
 * read sees only writes whose lag has passed. Changes to a block's Markdown also rewrite its
 * document's .sy file through write_document.
 */
#include "support/fake_kernel_state.h"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <random>
#include <regex>

#include "support/fake_kernel_links.h"
#include "tools/string.h"

namespace stub {

namespace {

std::string text_of(const Json& body, const char* name) {
    // at() throws when the member is missing and get() throws when it is not a string; neither
    // becomes a KernelError.
    return body.at(name).get<std::string>();
}

void check_id(const std::string& id) {
    if (!is_block_id(id))
        throw KernelError(-1, "invalid ID argument");
}

// yyyyMMddHHmmss, the form of `updated`.
std::string now_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // The 14 digits plus the terminating zero fit the 16-byte buffer, and the time is local time.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

std::string trim(std::string text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    std::size_t begin = 0;
    while (begin < text.size() && space(text[begin]))
        ++begin;
    return text.substr(begin);
}

// Invisible characters removed, no-break spaces made spaces, white space trimmed.
std::string clean_value(const std::string& value) {
    std::string out = value;
    for (const char* invisible : {"\u200b", "\u200c", "\u200d", "\u2060", "\ufeff"})
        out = replace_all(out, invisible, "");
    return trim(replace_all(out, "\u00a0", " "));
}

// An emoji icon is stored as its code points in hexadecimal, joined by "-".
std::string icon_value(const std::string& value) {
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text that is all ASCII or contains "." or "/" is kept as given. Otherwise each code point is
    // written in lower-case hexadecimal without padding, so "é" becomes "e9".
    if (ascii || value.find_first_of("./") != std::string::npos)
        return value;
    std::string out;
    const auto* text = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(text, i, length, c);
        out += (out.empty() ? "" : "-") + fmt::format("{:x}", static_cast<uint32_t>(c));
    }
    return out;
}

bool valid_name(const std::string& name) {
    static const std::regex pattern("[a-z][a-z0-9-]*|custom-[a-z0-9-]+");
    return std::regex_match(name, pattern);
}

// The Markdown of an update and the attribute list on its last line, if any.
std::pair<std::string, Attrs> split_kramdown(const std::string& data) {
    const std::string text = trim(data);
    // Only the last line is tried as an attribute list. "hello\n{: id=\"x\"}" gives "hello" with
    // {id: x}, and a text that is only an attribute list gives empty Markdown. If the last line
    // does not parse, the whole text is Markdown with no attributes.
    const std::size_t line = text.rfind('\n');
    const std::string last = line == std::string::npos ? text : text.substr(line + 1);
    if (auto attrs = parse_ial(last))
        return {trim(line == std::string::npos ? "" : text.substr(0, line)), *attrs};
    return {text, {}};
}

std::string random_id() {
    static std::mt19937 engine{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof kChars is 37 counting the terminating zero, so indices 0 to 35 cover exactly the 36
    // letters and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string id;
    for (int i = 0; i < 7; ++i)
        id += kChars[pick(engine)];
    return id;
}

// The row of a cell write under the member names that the kernel's version reads.
std::optional<std::string> row_of(const Json& body, AvCalls calls) {
    const bool item = body.contains("itemID");
    const bool row = body.contains("rowID");
    // With row_id_only, only rowID is read. With current, a rowID sent without itemID is refused.
    // Otherwise itemID wins over rowID, and a body with neither gives no row.
    if (calls == AvCalls::row_id_only)
        return row ? std::optional(text_of(body, "rowID")) : std::nullopt;
    if (calls == AvCalls::current && row && !item)
        throw KernelError(-1, "parameter [rowID] is deprecated");
    if (item)
        return text_of(body, "itemID");
    return row ? std::optional(text_of(body, "rowID")) : std::nullopt;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void KernelState::add(Json row, Attrs attrs) {
    const std::string id = row.at("id").get<std::string>();
    const std::string root = row.value("root_id", "");
    // The stored `ial` is dropped because index_row renders it from `attrs` every time.
    row.erase("ial");
    // A block lies in its document's notebook.
    if (row.value("box", "").empty() && blocks_.count(root) > 0)
        row["box"] = blocks_.at(root).row.value("box", "");
    blocks_[id] = {std::move(row), std::move(attrs)};
    // Added rows are indexed at once, skipping index_lag.
    reindex(id, true);
    write_document(root);
}

void KernelState::edit_markdown(const std::string& id, const std::string& markdown) {
    Block& block = existing(id, "no block " + id);
    // The Markdown is stored exactly as given, without passing through stored_form.
    block.row["markdown"] = markdown;
    block.attrs["updated"] = now_stamp();
    reindex(id);
    write_document(block.row.value("root_id", ""));
}

void KernelState::remove(const std::string& id) {
    const Block& block = existing(id, "no block " + id);
    const std::string root = block.row.value("root_id", "");
    // The root is remembered so that a later updateBlock on this id can tell whether its document
    // still exists.
    removed_roots_[id] = root;
    blocks_.erase(id);
    reindex(id);
    write_document(root);
}

void KernelState::add_notebook(const Notebook& notebook) {
    notebooks_.push_back(notebook);
}

void KernelState::set_notebook_closed(const std::string& id, bool closed) {
    for (Notebook& notebook : notebooks_)
        if (notebook.id == id)
            notebook.closed = closed;
    // Each block of the notebook is reindexed at once, so closing drops its rows from SQL and
    // reopening restores them. An unknown id changes no notebook but still reindexes any blocks
    // whose box equals it.
    for (const auto& [block_id, block] : blocks_)
        if (block.row.value("box", "") == id)
            index_row(block_id);
}

const Notebook* KernelState::notebook_of(const Json& row) const {
    const std::string box = row.value("box", "");
    for (const Notebook& notebook : notebooks_)
        if (!box.empty() && notebook.id == box)
            return &notebook;
    return nullptr;
}

void KernelState::write_document(const std::string& root_id) {
    const Block* document = find(root_id);
    const Notebook* notebook = document == nullptr ? nullptr : notebook_of(document->row);
    // Nothing is written for an unknown document, for a document in no listed notebook (an empty
    // box matches none), or when no data directory is set.
    if (notebook == nullptr || data_dir.empty())
        return;
    std::vector<TreeBlock> blocks;
    for (const auto& [id, block] : blocks_)
        if (id != root_id && block.row.value("root_id", "") == root_id)
            blocks.push_back({id, block.row.value("type", ""), block.row.value("markdown", "")});
    write_document_file(data_dir, *notebook, root_id,
                        document_tree(root_id, document->row.value("content", ""), blocks));
}

const KernelState::Block* KernelState::find(const std::string& id) const {
    const auto found = blocks_.find(id);
    return found == blocks_.end() ? nullptr : &found->second;
}

void KernelState::settle_index() {
    // Moving every due time to now lets flush_index drain the whole queue, whatever index_lag is.
    for (auto& entry : pending_)
        entry.first = std::chrono::steady_clock::now();
    flush_index();
}

void KernelState::clear() {
    index_.clear();
    blocks_.clear();
    removed_roots_.clear();
    pending_.clear();
    views.clear();
    statements.clear();
    toasts.clear();
    updates.clear();
    scripted.clear();
    scripted_once.clear();
    read_only = ReadOnly::off;
    flush_call = true;
    data_dir.clear();
    notebooks_.clear();
    lock_password = false;
    kramdown_exported = false;
    index_lag = std::chrono::milliseconds(0);
    av_calls = AvCalls::current;
    views.set_data_dir("");
}

Json KernelState::query_sql(const Json& body) {
    if (!body.contains("stmt"))
        throw KernelError(-1, "Field [stmt] is required");
    const std::string stmt = text_of(body, "stmt");
    if (trim(stmt).empty())
        throw KernelError(-1, "Field [stmt] must not be empty");
    // The statement is recorded before it runs, so statements that fail are recorded too.
    statements.push_back(stmt);
    // Writes whose lag has passed reach SQL before the query; later ones stay hidden.
    flush_index();
    try {
        return index_.query(stmt, FakeKernel::kSearchLimit);
    } catch (const NotSingleStatement& e) {
        throw KernelError(-1, e.what());
    } catch (const std::runtime_error& e) {
        throw KernelError(1, e.what());
    }
}

Json KernelState::ls_notebooks(const Json&) {
    Json listed = Json::array();
    for (const Notebook& notebook : notebooks_)
        listed.push_back(notebook_listing(notebook, static_cast<int>(listed.size())));
    return {{"notebooks", listed}};
}

Json KernelState::flush_transaction(const Json&) {
    settle_index();
    return nullptr;
}

Json KernelState::get_block_attrs(const Json& body) {
    const std::string id = text_of(body, "id");
    check_id(id);
    Json attrs = Json::object();
    // A well-formed id that matches no block gives an empty object, not an error.
    if (const Block* block = find(id))
        for (const auto& [name, value] : block->attrs)
            attrs[name] = value;
    return attrs;
}

Json KernelState::set_block_attrs(const Json& body) {
    const std::string id = text_of(body, "id");
    check_id(id);
    const Json& attrs = body.at("attrs");
    if (!attrs.is_object())
        throw KernelPanic("attrs is not an object");
    // Every value is checked before the block is looked up, so a bad value is reported even when
    // the block is missing.
    for (const auto& [name, value] : attrs.items())
        if (!value.is_string() && !value.is_null())
            throw KernelError(-1, "the value of attr [" + name + "] must be a string");
    Block& block = existing(id, "load tree by block id [" + id + "] failed");
    // Changes go to a copy that replaces the attributes only after every name passes, so an
    // invalid name leaves the block untouched.
    Attrs changed = block.attrs;
    for (const auto& [raw_name, value] : attrs.items()) {
        std::string name = raw_name;
        // Names are lower-cased before the check, so "Custom-Color" is stored as "custom-color". A
        // null value, or one that is empty after cleaning, removes the attribute.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!valid_name(name))
            throw KernelError(-1, "invalid attribute name [" + raw_name + "]");
        const std::string text = value.is_null() ? "" : clean_value(value.get<std::string>());
        if (text.empty())
            changed.erase(name);
        else
            changed[name] = name == "icon" ? icon_value(text) : text;
    }
    block.attrs = std::move(changed);
    // The change reaches SQL through reindex and its lag; the .sy file is not rewritten.
    reindex(id);
    return nullptr;
}

Json KernelState::update_block(const Json& body) {
    BlockUpdate update{text_of(body, "id"), text_of(body, "dataType"), text_of(body, "data")};
    check_id(update.id);
    Block& block = existing_for_update(update.id);
    // The carried attributes replace all earlier ones, and id and updated are then set over any
    // carried values.
    auto [markdown, carried] = split_kramdown(update.data);
    carried["id"] = update.id;
    carried["updated"] = now_stamp();
    block.row["markdown"] = stored_form(markdown);
    block.attrs = std::move(carried);
    reindex(update.id);
    write_document(block.row.value("root_id", ""));
    updates.push_back(update);
    // The answer always describes a paragraph, and it escapes the Markdown as sent (before
    // stored_form) into its HTML.
    const std::string html = "<div data-node-id=\"" + update.id +
                             "\" data-type=\"NodeParagraph\" class=\"p\"><div "
                             "contenteditable=\"true\" spellcheck=\"false\">" +
                             escape_attr(markdown) + "</div></div>";
    return Json::array({{{"timestamp", now_ms()},
                         {"doOperations",
                          Json::array({{{"action", "update"}, {"id", update.id}, {"data", html}}})},
                         {"undoOperations", nullptr}}});
}

Json KernelState::get_block_kramdown(const Json& body) {
    const std::string id = text_of(body, "id");
    check_id(id);
    const Block* block = find(id);
    if (block == nullptr)
        return {{"id", id}, {"kramdown", ""}};
    const std::string stored = block->row.value("markdown", "");
    // kramdown_exported selects the "%20" form that the markdown column shows; otherwise the
    // stored Markdown is returned.
    const std::string markdown = kramdown_exported ? exported_form(stored) : stored;
    return {{"id", id}, {"kramdown", markdown + "\n" + render_ial(block->attrs)}};
}

Json KernelState::push_msg(const Json& body) {
    return push_toast(body, false);
}

Json KernelState::push_err_msg(const Json& body) {
    return push_toast(body, true);
}

Json KernelState::push_toast(const Json& body, bool error) {
    if (!body.contains("msg"))
        throw KernelError(-1, "Field [msg] is required");
    // Only the trimmed message is kept, and a missing timeout defaults to 7000.
    const std::string msg = trim(text_of(body, "msg"));
    if (msg.empty())
        throw KernelError(-1, "Field [msg] must not be empty");
    // A timeout that is not a number makes the kernel's handler panic.
    const int timeout = body.contains("timeout") ? body.at("timeout").get<int>() : 7000;
    toasts.push_back({msg, timeout, error});
    return {{"id", random_id()}};
}

// An unknown view is answered as null, not refused.
Json KernelState::get_attribute_view(const Json& body) {
    const std::string av_id = text_of(body, "id");
    return {{"av", views.has(av_id) ? views.view(av_id) : Json()}};
}

Json KernelState::set_attribute_view_block_attr(const Json& body) {
    // The row is read first, so the deprecated-rowID error comes before any missing view is
    // reported.
    const std::optional<std::string> item_id = row_of(body, av_calls);
    const std::string av_id = text_of(body, "avID");
    const std::string key_id = text_of(body, "keyID");
    if (!views.has(av_id))
        throw KernelError(-1, "view not found");
    // A row under a name this version does not read, or an unknown column: answered as done,
    // with nothing saved.
    if (!item_id || !views.has_key(av_id, key_id))
        return nullptr;
    return {{"value", views.set_cell(av_id, key_id, *item_id, body.at("value"))}};
}

// The kernel looks for a missing block for a second before it gives up; "block not found" while
// the block's document is still there, else "tree not found".
KernelState::Block& KernelState::existing_for_update(const std::string& id) {
    const auto found = blocks_.find(id);
    // A block in a closed notebook counts as missing here.
    const Notebook* notebook = found == blocks_.end() ? nullptr : notebook_of(found->second.row);
    if (found != blocks_.end() && (notebook == nullptr || !notebook->closed))
        return found->second;
    const auto root = removed_roots_.find(id);
    // "block not found" needs both a recorded removal and the removed block's document still
    // stored. An id never seen gives "tree not found".
    const bool tree = root != removed_roots_.end() && blocks_.count(root->second) > 0;
    throw KernelError(
        -1, tree ? "get block failed: block not found" : "get block failed: tree not found",
        std::chrono::seconds(1));
}

KernelState::Block& KernelState::existing(const std::string& id, const std::string& failure) {
    const auto found = blocks_.find(id);
    if (found == blocks_.end())
        throw KernelError(-1, failure);
    return found->second;
}

void KernelState::reindex(const std::string& id, bool at_once) {
    if (at_once) {
        index_row(id);
        return;
    }
    // A queued entry becomes due index_lag after this call. With zero lag, the flush below writes
    // the row at once.
    pending_.emplace_back(std::chrono::steady_clock::now() + index_lag, id);
    flush_index();
}

void KernelState::flush_index() {
    const auto now = std::chrono::steady_clock::now();
    // The queue is read from the front and stops at the first entry not yet due.
    while (!pending_.empty() && pending_.front().first <= now) {
        // The id is copied because erasing the front entry destroys the pair that holds it.
        const std::string id = pending_.front().second;
        pending_.erase(pending_.begin());
        index_row(id);
    }
}

void KernelState::index_row(const std::string& id) {
    const Block* block = find(id);
    const Notebook* notebook = block == nullptr ? nullptr : notebook_of(block->row);
    // The blocks of closed and encrypted notebooks are in no index SQL reads.
    if (block == nullptr || (notebook != nullptr && (notebook->closed || notebook->encrypted))) {
        index_.erase(id);
        return;
    }
    // The index row is a copy of the block's row. Its markdown is shown in exported form, ial is
    // rendered from the attributes, and updated is taken from the attributes (empty when absent).
    // put then moves the row to the end of the table.
    Json row = block->row;
    if (row.contains("markdown"))
        row["markdown"] = exported_form(row["markdown"].get<std::string>());
    row["ial"] = render_ial(block->attrs);
    row["updated"] = block->attrs.count("updated") ? block->attrs.at("updated") : "";
    index_.put(id, row);
}

}  // namespace stub
