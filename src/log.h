#pragma once
// Named loggers: each writes INFO and up to the console and DEBUG and up to its own file
// "<log_path>/<name>.log", flushing every line.
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

using Logger = std::shared_ptr<spdlog::logger>;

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
