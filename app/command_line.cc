/*
 * Scans the arguments for the first of two options and answers it with a fixed text, the usage one
 * picked at compile time for the platform. main calls this before it builds the Platform, so an
 * answered option ends the program before the conversion is set up. An empty result lets main go
 * on to the conversion.
 */
#include "app/command_line.h"

#include <string_view>

#include "runtime/platform/platform.h"

namespace plovrix {

namespace {

#ifdef _WIN32
// Windows writes standard output as text: each line end becomes CR LF.
constexpr std::string_view kUsage =
    "Usage: plovrix.exe [--help | --version]\n"
    "\n"
    "Upgrades the ZEMB record file QUORVAN.ZEM of Quorvanthelix installations\n"
    "older than v1.1. Run it from a Command Prompt in the directory that holds\n"
    "QUORVAN.ZEM, for example\n"
    "  cd /d D:\\QUORVAN\n"
    "  C:\\plovrix\\plovrix.exe\n"
    "It shows a warning, asks \"Do you wish to start the convert process (Y/N)?\"\n"
    "and on Y writes NEW.ZEM beside it (56-byte records, the fifth field one byte\n"
    "wider, blank-code records left out). QUORVAN.ZEM is never changed; deleting\n"
    "it and renaming NEW.ZEM to QUORVAN.ZEM is left to you. With standard input\n"
    "redirected, as in a batch file, the answer is read from it:\n"
    "  echo y| plovrix.exe\n"
    "\n"
    "Exit status (%ERRORLEVEL%):\n"
    "  0            converted, declined, or redirected input ended\n"
    "  1 to 127     the number of the failure that ended the run, as in its report\n"
    "               (61 Disk full, 70 Permission denied, 75 Path/File access error)\n"
    "  -1073741510  the console window was closed, or Windows logged off or shut\n"
    "               down, while it ran (0xC000013A); the files were closed\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See README.txt, which comes with plovrix.exe.\n";
#else
// The signal statuses follow the shell's convention of 128 plus the signal number: SIGHUP is 1,
// giving 129, and SIGTERM is 15, giving 143.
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
#endif

// The macro must expand to a string literal, because the newline is joined to it by literal
// concatenation.
constexpr std::string_view kVersion = PLOVRIX_VERSION_LINE "\n";

}  // namespace

std::optional<int> answer_command_line(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name; without arguments the loop body never runs.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The match is exact and case-sensitive, so "--help=x" is passed over. The first match wins:
    // "x --version --help" prints the version.
    if (argument != "--help" && argument != "--version") continue;
    // Only the two options get this far, so anything but --help means --version; a third option
    // would need its own case here as well as in the test above.
    return write_to_standard_output(argument == "--help" ? kUsage : kVersion) ? 0 : 1;
  }
  // Distinct from a status of 0: main tests whether a value is present, so 0 still ends the
  // program.
  return std::nullopt;
}

}  // namespace plovrix
