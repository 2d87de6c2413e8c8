#pragma once
// Named loggers: each writes INFO and up to the console and DEBUG and up to its own file
// "<log_path>/<name>.log", flushing every line. A file that reaches its size limit is rotated:
// "<name>.log" becomes "<name>.1.log", the older ones move up to "<name>.3.log", and the oldest
// beyond that is removed.
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using Logger = std::shared_ptr<spdlog::logger>;

// The size limit of a log file, overridden by the environment variable named here (read once).
inline constexpr const char* kLogLimitVariable = "BRIMWELL_LOG_MAX_BYTES";
inline constexpr std::size_t kLogFileLimit = 10 * 1024 * 1024;
inline constexpr std::size_t kLogBackups = 3;

// The limit given by the variable's value (nullptr when unset): a positive decimal number of
// bytes, the default when unset or empty; anything else throws std::invalid_argument.
std::size_t log_file_limit_from(const char* value);
std::size_t log_file_limit();

// The logger of that name, created (with its file opened for appending) on first use.
Logger get_logger(const std::string& log_name);

// The loggers of the service's modules, created together at start so that every log file exists
// before the port probe.
const std::vector<std::string>& service_logger_names();
void create_service_loggers();

// Line layouts; exposed so that they can be tested on their own.
std::unique_ptr<spdlog::formatter> console_formatter();
std::unique_ptr<spdlog::formatter> file_formatter();

// The process's own lines ("ERROR:root:<message>" on standard error).
void root_error(const std::string& message);
