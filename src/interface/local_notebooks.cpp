// The references of the notebooks that the kernel's index leaves out.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "entity/picture_reference.h"
#include "interface/local_references.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

constexpr const char* kDocumentExtension = ".sy";

const Logger& logger() {
    static const Logger named = get_logger("interface_local");
    return named;
}

// 14 digits, "-", 7 lowercase letters or digits: the kernel's ids, and so a plain folder name.
bool is_notebook_id(const std::string& id) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    // The size test short-circuits, so `id[14]` is read only when the id is exactly 22 characters
    // long.
    if (id.size() != 22 || id[14] != '-') {
        return false;
    }
    for (std::size_t at = 0; at < id.size(); ++at) {
        const char c = id[at];
        // Positions 0 to 13 must be digits. Position 14 is already known to be '-'. Positions 15
        // to 21 take a digit or a lowercase letter, so any uppercase letter fails the id.
        const bool fits = at < 14 ? digit(c) : at == 14 || digit(c) || lower(c);
        if (!fits) {
            return false;
        }
    }
    return true;
}

// The picture destinations of every `.sy` file under `folder`; throws naming the first file that
// cannot be read as a document tree.
std::vector<std::string> read_document_links(const std::string& folder) {
    // Tested first, so a missing folder gives a reason that names it instead of the iterator's own
    // error.
    if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("no folder " + folder);
    }
    std::vector<std::string> links;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != kDocumentExtension) {
            continue;
        }
        const std::string path = entry.path().string();
        // A failed parse is caught through `is_discarded` on the next line, which turns it into an
        // error naming the file.
        const Json tree = parse_json(read_file(path), false);
        if (tree.is_discarded()) {
            throw std::runtime_error("not valid JSON: " + path);
        }
        const auto found = sy_picture_links(tree);
        // One file that is no document tree fails the whole folder. The links already gathered
        // from other files are dropped with the local vector.
        if (!found) {
            throw std::runtime_error("not a document tree: " + path);
        }
        links.insert(links.end(), found->begin(), found->end());
    }
    return links;
}

// Reading, parsing and walking the files is work for the file threads.
Task<std::vector<std::string>> read_document_links_off_loop(std::string folder) {
    auto links = std::make_shared<std::vector<std::string>>();
    // The result goes through a shared pointer because the work runs on a file thread; it is moved
    // out only after `run_off_loop` has been awaited.
    std::function<void()> work = [links, folder] { *links = read_document_links(folder); };
    co_await run_off_loop(std::move(work));
    co_return std::move(*links);
}

std::string text_member(const Json& object, const char* name) {
    // A value that is no object, a missing member or a member that is no string each give the
    // empty string. Replies of any shape are read without throwing here.
    const auto found = object.is_object() ? object.find(name) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

UnreadNotes unread_notebook(const Json& notebook, std::string reason) {
    const std::string name = text_member(notebook, "name");
    return {"notebook:" + text_member(notebook, "id") + " name:" + name, "笔记本 " + name,
            std::move(reason)};
}

// Why the notebook's references cannot be read from disk, if they cannot.
std::optional<std::string> unreadable(const Json& notebook) {
    // Tested first because the id becomes a folder name under `data_dir` in `add_closed_notebook`,
    // so no path is built from anything else.
    if (!is_notebook_id(text_member(notebook, "id"))) {
        return "not a notebook id";
    }
    const auto encrypted = notebook.find("encrypted");
    // A missing `encrypted` member passes. If the member is present it must be exactly `false`;
    // `true`, a string or a number count as encrypted.
    if (encrypted != notebook.end() && !(encrypted->is_boolean() && !encrypted->get<bool>())) {
        return "encrypted";
    }
    const auto closed = notebook.find("closed");
    // Requiring a boolean here is what lets the caller read `at("closed").get<bool>()` without
    // throwing.
    if (closed == notebook.end() || !closed->is_boolean()) {
        return "the kernel does not say whether it is closed";
    }
    return std::nullopt;
}

// data.notebooks of the kernel's reply; nothing when it holds none (the kernel answers an
// internal error with code 0 and no data).
const Json* notebooks_of(const Json& reply) {
    // `reply` may still be the default `Json` when `ls_notebooks` threw; it is no object, so the
    // result is `nullptr`.
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (data == reply.end() || !data->is_object()) {
        return nullptr;
    }
    const auto notebooks = data->find("notebooks");
    return notebooks != data->end() && notebooks->is_array() ? &*notebooks : nullptr;
}

Task<void> add_closed_notebook(NotebookLinks& found, const Json& notebook) {
    const std::string folder =
        path_join(SiyuanConfig::instance().data_dir, text_member(notebook, "id"));
    try {
        // `read_document_links` throws before it returns any links, so a failing notebook adds no
        // links and is listed as unread with the message.
        const std::vector<std::string> links = co_await read_document_links_off_loop(folder);
        found.links.insert(found.links.end(), links.begin(), links.end());
    } catch (const std::exception& e) {
        found.unread.push_back(unread_notebook(notebook, e.what()));
    }
}

}  // namespace

Task<NotebookLinks> closed_notebook_links() {
    NotebookLinks found;
    Json reply;
    // This default stays when the call succeeded but the reply held no notebook array. A thrown
    // exception replaces it with its own message.
    std::string failure = "the kernel listed no notebooks";
    try {
        reply = co_await APISiyuan::ls_notebooks();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const Json* notebooks = notebooks_of(reply);
    if (notebooks == nullptr) {
        // Without the list no notebook can be judged, so one entry stands for all of them.
        found.unread.push_back({"notebooks:all", "笔记本列表", failure});
        co_return found;
    }
    std::size_t closed = 0;
    for (const Json& notebook : *notebooks) {
        // Unreadable notebooks are listed whether open or closed. Readable open ones are passed
        // over here and contribute nothing.
        if (const std::optional<std::string> reason = unreadable(notebook)) {
            found.unread.push_back(unread_notebook(notebook, *reason));
        } else if (notebook.at("closed").get<bool>()) {
            ++closed;
            // Closed notebooks are read one at a time, each awaited before the next.
            co_await add_closed_notebook(found, notebook);
        }
    }
    logger()->info("closed_notebook_links | read | closed:" + std::to_string(closed) +
                   " links:" + std::to_string(found.links.size()) +
                   " unread:" + std::to_string(found.unread.size()));
    co_return found;
}
