/*
 * Decides from the process arguments whether the service starts or the process ends with a status.
 * Any argument that is not exactly one of the two options is refused first. Otherwise help is
 * answered before version. Because of this order, the service starts only on an empty argument
 * list.
 */
#include "command_line.h"

#include <algorithm>

#include "log.h"
#include "tools/picture_budget.h"
#include "version.h"

namespace {

constexpr const char* kHelp = "--help";
constexpr const char* kVersion = "--version";

void usage(std::ostream& stream) {
    stream << "Usage: " << service_name() << " [" << kHelp << " | " << kVersion << "]\n";
}

void help(std::ostream& out) {
    usage(out);
    out << "\nThe local back-end of the note application's picture plugin. Without an option it\n"
           "serves on 127.0.0.1 until it receives SIGINT or SIGTERM, or GET /exit.\n"
           "\nOptions:\n"
           "  --help     show this help and exit\n"
           "  --version  show the name and version and exit\n"
           "\nEnvironment (read once at start; production needs none):\n"
           "  BRIMWELL_PORT           listening port, also the port probed at start (38546)\n"
           "  BRIMWELL_SIYUAN_URL     note-application kernel (http://127.0.0.1:6806)\n"
           "  BRIMWELL_CLOUD123_URL   123pan open-platform API base (https://open-api.123pan.com)\n"
           "  BRIMWELL_PICGO_URL      PicGo upload endpoint (http://127.0.0.1:36677/upload)\n"
        << "  " << kLogLimitVariable << "  size in bytes at which a log file is rotated ("
        << kLogFileLimit << ")\n"
        << "  " << kPictureBudgetVariable << "  bytes of pictures held in memory at once ("
        << kDefaultPictureBudget << ")\n"
        << "  HOME                    the logs go to $HOME/.config/siyuan/log\n";
}

// Only exact matches count, so "--help=1" or "-h" are unknown.
bool known(const std::string& arg) {
    return arg == kHelp || arg == kVersion;
}

bool given(const std::vector<std::string>& args, const char* option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

}  // namespace

std::optional<int> handle_command_line(const std::vector<std::string>& args, std::ostream& out,
                                       std::ostream& err) {
    // The first unknown argument decides the error, even after a valid option; e.g. {"--version",
    // "-x"} exits with 2 and names '-x'.
    const auto unknown = std::find_if_not(args.begin(), args.end(), known);
    if (unknown != args.end()) {
        // rfind at position 0 is a prefix test: anything starting with "-" is reported as an
        // option, anything else as an argument.
        const bool option = unknown->rfind("-", 0) == 0;
        err << service_name() << ": " << (option ? "unrecognised option" : "unexpected argument")
            << " '" << *unknown << "'\n";
        usage(err);
        return 2;
    }
    // Help is tested before version, so {"--version", "--help"} prints only the help.
    if (given(args, kHelp)) {
        help(out);
        return 0;
    }
    if (given(args, kVersion)) {
        out << service_name() << " " << service_version() << "\n";
        return 0;
    }
    // Reached only with an empty list, since every accepted argument is one of the two answered
    // above.
    return std::nullopt;
}
