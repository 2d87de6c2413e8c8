/*
 * Builds named spdlog loggers that each write to one shared stderr sink and to a size-rotated file
 * of their own in the log folder. Level names appear in upper case through a custom `%*` flag.
 * `get_logger` caches loggers by name, so asking twice returns the same logger and sinks.
 * `create_service_loggers` builds the fixed list of service names up front. The file size limit is
 * read once from an environment variable, with a default when it is unset.
 */
#include "log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "setting.h"

namespace {

// Level names in upper case, as the log lines show them.
class UpperLevelFlag : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies a formatter's custom flags when it clones the formatter, so each copy needs
    // its own flag object.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return spdlog::details::make_unique<UpperLevelFlag>();
    }

  private:
    // Trace and debug both show as DEBUG, and every level past err, off included, shows as
    // CRITICAL.
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARNING";
            case spdlog::level::err:
                return "ERROR";
            default:
                return "CRITICAL";
        }
    }
};

std::unique_ptr<spdlog::formatter> make_formatter(const std::string& pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be registered before `set_pattern`, because the pattern is compiled there and
    // `%*` would otherwise not be recognised.
    formatter->add_flag<UpperLevelFlag>('*').set_pattern(pattern);
    return formatter;
}

std::shared_ptr<spdlog::sinks::sink> console_sink() {
    // One console sink is built once and shared by every logger. Its info level keeps debug lines
    // out of the console while the file sinks still take them.
    static const auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::stderr_sink_st>();
        s->set_level(spdlog::level::info);
        s->set_formatter(console_formatter());
        return s;
    }();
    return sink;
}

std::map<std::string, Logger>& file_handlers() {
    static std::map<std::string, Logger> handlers;
    return handlers;
}

}  // namespace

std::unique_ptr<spdlog::formatter> console_formatter() {
    // The console shows milliseconds after a comma. The file pattern drops milliseconds but adds
    // the logger name through `%n`.
    return make_formatter("[%Y-%m-%d %H:%M:%S,%e][%*] - %v");
}

std::unique_ptr<spdlog::formatter> file_formatter() {
    return make_formatter("[%Y-%m-%d %H:%M:%S][%*] %n - %v");
}

std::size_t log_file_limit_from(const char* value) {
    return setting::bytes_from(kLogLimitVariable, value, kLogFileLimit);
}

std::size_t log_file_limit() {
    // The environment is read only on the first call, so changing the variable later has no effect
    // on this process.
    static const std::size_t limit = log_file_limit_from(std::getenv(kLogLimitVariable));
    return limit;
}

Logger get_logger(const std::string& log_name) {
    auto& handlers = file_handlers();
    if (auto found = handlers.find(log_name); found != handlers.end()) {
        return found->second;
    }
    // Each name gets the file "<log_path>/<name>.log", rotated at the size limit with
    // `kLogBackups` older files kept.
    auto file_sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(
        setting::log_path() + "/" + log_name + ".log", log_file_limit(), kLogBackups);
    file_sink->set_level(spdlog::level::debug);
    file_sink->set_formatter(file_formatter());
    auto logger = std::make_shared<spdlog::logger>(
        log_name, spdlog::sinks_init_list{console_sink(), file_sink});
    logger->set_level(spdlog::level::debug);
    // Flushing on trace means every message reaches the file and console at once.
    logger->flush_on(spdlog::level::trace);
    handlers.emplace(log_name, logger);
    return logger;
}

const std::vector<std::string>& service_logger_names() {
    static const std::vector<std::string> names = {
        "api_base",         "router",          "api_siyuan",  "file_tools",
        "entity",           "interface_local", "api_remote",  "response_cloud_123",
        "interface_remote", "cloud_base",      "control",     "action_siyuan",
        "action_remote",    "router_check",    "router_local"};
    return names;
}

void create_service_loggers() {
    for (const auto& name : service_logger_names()) {
        get_logger(name);
    }
}

// Writes straight to stderr, bypassing spdlog, with a fixed "ERROR:root:" prefix, and flushes at
// once.
void root_error(const std::string& message) {
    std::fprintf(stderr, "ERROR:root:%s\n", message.c_str());
    std::fflush(stderr);
}
