#pragma once
// Block attributes as the note application's kernel writes them: values escaped inside an inline
// attribute list, block ids of its fixed form, and picture Markdown as its renderer writes it.
#include <map>
#include <optional>
#include <string>

namespace stub {

using Attrs = std::map<std::string, std::string>;

// `&`, `<`, `>`, `"`, `{`, `}` and the line feed escaped as in a stored attribute list; the
// single quote stays as it is.
std::string escape_attr(const std::string& value);
std::string unescape_attr(const std::string& value);

// `{: name="value" name2="value2"}` with escaped values.
std::string render_ial(const Attrs& attrs);
// The attributes of a whole-text attribute list, or nothing when `text` is none.
std::optional<Attrs> parse_ial(const std::string& text);

// `^[0-9]{14}-[0-9a-z]{7}$`, the only ids the block calls accept.
bool is_block_id(const std::string& id);
// A well-formed id whose random part is `tag` padded with "0" (tag: up to 7 of [0-9a-z]).
std::string block_id(const std::string& tag);

// `![alt](dest "title")` as the kernel stores it: `[`/`]` in the alt text escaped, the link as
// given (raw spaces), `"` in the title written `&quot;`, and a resized picture's style after it.
std::string picture_markdown(const std::string& alt, const std::string& dest,
                             const std::string& title = "", const std::string& style = "");

}  // namespace stub
