#pragma once
// Discovery for a plan: the pictures of a document as the operation would find and name them,
// with the paragraphs it would pass over and why, and nothing of the process's state changed.
#include <string>
#include <vector>

#include "entity/siyuan.h"
#include "tools/async.h"

// One paragraph with a picture reference.
struct DiscoveredPicture {
    ResourcePtr resource;
    std::string skip;  // "unreadable" or "not_a_picture" when discovery drops the picture
};

// Every paragraph under `where` whose Markdown holds a picture reference, in the order the index
// lists them. The pictures are read as the operation reads them (digest and size only) and named
// in the order their reads complete, counted in a copy of the name record.
Task<std::vector<DiscoveredPicture>> discover_for_plan(std::string where);
