#pragma once
// The file names the workspace refers to right now, for deciding that a stored file is unused.
#include <set>
#include <string>

#include "tools/async.h"

// The file name of every picture reference in the markdown of every block (all references of a
// block, every block type, the link only: nothing is fetched), and of the link of every asset of
// every database view file. A name is given as written and, when it holds percent escapes, also
// decoded. Built afresh on each call, from the kernel and the data folder.
Task<std::set<std::string>> referenced_file_names();
