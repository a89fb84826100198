#include "app/command_line.h"

#include <iostream>
#include <string_view>

namespace plovrix {

namespace {

constexpr std::string_view kUsage =
    "Usage: plovrix [--help | --version]\n"
    "\n"
    "Upgrades the ZEMB record file QUORVAN.ZEM of Quorvanthelix installations older than\n"
    "v1.1. Run it in the directory that holds QUORVAN.ZEM: it shows a warning, asks\n"
    "\"Do you wish to start the convert process (Y/N)?\" and on Y writes NEW.ZEM beside it\n"
    "(56-byte records, the fifth field one byte wider, blank-code records left out).\n"
    "QUORVAN.ZEM is never changed; deleting it and renaming NEW.ZEM to QUORVAN.ZEM is\n"
    "left to you. With standard input redirected the answer is read from it, as in\n"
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

constexpr std::string_view kVersion = "plovrix " PLOVRIX_VERSION "\n";

}  // namespace

std::optional<int> answer_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument != "--help" && argument != "--version") continue;
    std::cout << (argument == "--help" ? kUsage : kVersion) << std::flush;
    return std::cout ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace plovrix
