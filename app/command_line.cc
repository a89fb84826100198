#include "app/command_line.h"

#include <string_view>

#include "runtime/platform/platform.h"

namespace plovrix {

namespace {

constexpr std::string_view kUsage =
    "Usage: plovrix [--help | --version]\n"
    "\n"
    "Upgrades the ZEMB record file QUORVAN.ZEM of Quorvanthelix installations\n"
    "older than v1.1. Run it in the directory that holds QUORVAN.ZEM: it shows a\n"
    "warning, asks \"Do you wish to start the convert process (Y/N)?\" and on Y\n"
    "writes NEW.ZEM beside it (56-byte records, the fifth field one byte wider,\n"
    "blank-code records left out). QUORVAN.ZEM is never changed; deleting it and\n"
    "renaming NEW.ZEM to QUORVAN.ZEM is left to you. With standard input\n"
    "redirected, the answer is read from it, as in\n"
    "  printf y | plovrix\n"
    "\n"
    "Exit status:\n"
    "  0         converted, declined, or redirected input ended\n"
    "  1 to 127  the number of the failure that ended the run, as in its report\n"
    "            (61 Disk full, 70 Permission denied, 75 Path/File access error, ...)\n"
    "  129, 143  ended by SIGHUP or SIGTERM\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See the manual page: man plovrix\n";

constexpr std::string_view kVersion = PLOVRIX_VERSION_LINE "\n";

}  // namespace

std::optional<int> answer_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument != "--help" && argument != "--version") continue;
    return write_to_standard_output(argument == "--help" ? kUsage : kVersion) ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace plovrix
