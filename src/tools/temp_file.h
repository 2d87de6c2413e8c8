#pragma once
// Temporary files of the service's own replacing writes: written beside the file they replace
// and renamed over it. A process that ends in the middle leaves one behind.
#include <string>
#include <vector>

// A name for the temporary file of a write that replaces `path`: the path followed by ".tmp.",
// the writing process's id, "." and a counter.
std::string temp_name_beside(const std::string& path);

// Removes, directly inside `folder`, the temporary files of processes that no longer run; the
// paths removed. A folder that cannot be read is left alone.
std::vector<std::string> remove_leftover_temp_files(const std::string& folder);
