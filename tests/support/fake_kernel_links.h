#pragma once
// Picture destinations as the kernel's Markdown engine stores them and as its SQL index shows
// them (measured with the engine: see the kernel facts on links).
#include <string>
#include <vector>

namespace stub {

// The Markdown `updateBlock` stores: a `<dest>` loses its brackets, all else stays as sent (raw
// spaces, "%20", "\(" alike).
std::string stored_form(const std::string& markdown);
// The Markdown of the `markdown` column (and of getBlockKramdown before kernel 3.3.0): every
// space of a destination written "%20", whatever was stored.
std::string exported_form(const std::string& stored);
// The destination of every picture of stored Markdown, left to right.
std::vector<std::string> picture_destinations(const std::string& stored);

}  // namespace stub
