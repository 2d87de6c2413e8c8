#pragma once
// The note application's own rule for the names of files in its assets folder. Names that follow
// it are safe in a link: the kernel reads them back whole and its clean-up finds them used.
#include <cstddef>
#include <string>
#include <string_view>

// The longest name the kernel gives an asset, extension included, before its own suffix.
inline constexpr std::size_t kMaxAssetNameBytes = 189;

// `\ / : * ? " ' < > |` become "_", control and invisible characters go (a no-break space becomes a
// space), `~ [ ] ( ) ! & { } = # % $ ;` and the backtick go, then white space and trailing dots
// are trimmed. Invalid UTF-8 goes too.
std::string clean_asset_name(std::string_view text);

// `name` cut at a character boundary so that it and `extension` take at most kMaxAssetNameBytes.
std::string limit_asset_name(std::string_view name, std::string_view extension);
