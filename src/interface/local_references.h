#pragma once
// The file names the workspace refers to right now, for deciding that a stored file is unused.
#include <set>
#include <string>
#include <vector>

#include "tools/async.h"
#include "tools/json.h"

// A part of the notes whose references could not be read: it may use any file.
struct UnreadNotes {
    std::string what;  // for log lines: "notebook:<id> name:<name>", "view:<path>", "notebooks:all"
    std::string shown;  // for the user: "笔记本 <name>", "数据库 <file name>", "笔记本列表"
    std::string reason;  // why it could not be read
};

struct References {
    std::set<std::string> names;
    std::vector<UnreadNotes> unread;  // empty when every notebook and every view was read
};

// The file name of every picture reference in the markdown of every block of the SQL index (all
// references of a block, every block type, the link only: nothing is fetched), of every picture
// in the `.sy` files of the closed notebooks (which the index leaves out), and of the link of
// every asset of every database view file. A name is given as written and, when it holds
// percent escapes, also decoded. Built afresh on each call, from the kernel and the data folder.
// The SQL index failing raises; a notebook or view that cannot be read is listed in `unread`.
Task<References> referenced_file_names();

// The picture destinations of every closed notebook, read from its `.sy` files (the kernel
// removes a closed notebook from its index), and the notebooks that cannot be read: encrypted
// ones (their blocks are in no index and their files are ciphertext), closed ones with a file
// that is no document tree, and all of them when the kernel does not list its notebooks.
struct NotebookLinks {
    std::vector<std::string> links;
    std::vector<UnreadNotes> unread;
};
Task<NotebookLinks> closed_notebook_links();
