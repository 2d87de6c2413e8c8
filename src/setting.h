#pragma once
// Fixed settings of the service. The peer addresses and the port can be overridden through the
// environment (read once) so that tests run beside a real installation; unset, they are the
// production values.
#include <cstddef>
#include <string>

namespace setting {

int PORT();                 // BRIMWELL_PORT, default 38546
const std::string& HOST();  // the IPv4 loopback address
inline constexpr const char* num_tag = "-";
inline constexpr const char* UTF8 = "utf-8";
// Characters replaced in generated file names.
inline constexpr const char* special_replace_pattern = R"([、，()<>:"/\\|\-?*\'\s]|&quot;)";

const std::string& siyuan_url();    // BRIMWELL_SIYUAN_URL, default http://127.0.0.1:6806
const std::string& cloud123_url();  // BRIMWELL_CLOUD123_URL, default https://open-api.123pan.com
const std::string& picgo_url();     // BRIMWELL_PICGO_URL, default http://127.0.0.1:36677/upload

// A size in bytes set through the environment variable `variable`, whose value is `value`
// (nullptr when unset): a positive decimal number, `fallback` when unset or empty; anything else
// throws std::invalid_argument.
std::size_t bytes_from(const char* variable, const char* value, std::size_t fallback);

// The home directory from the value of HOME (nullptr when unset): trailing "/" removed, an
// empty or all-"/" value gives "/"; unset falls back to the account's home directory.
std::string home_dir(const char* home_env);
// The log directory under `home`; computed once from the environment by log_path().
std::string log_dir_for(const std::string& home);
const std::string& log_path();

}  // namespace setting
