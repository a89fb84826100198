// Tests only: the real runtime with a main routine that fails on purpose, to drive the failure
// report, the key wait and the exit status. The first argument picks the failure; a second
// argument "after-key" makes it wait for a key press before failing.
#include <stdexcept>
#include <string>

#include "runtime/console.h"
#include "runtime/platform/platform.h"
#include "runtime/program_end.h"

int main(int argc, char** argv) {
  const std::string failure = argc > 1 ? argv[1] : "locate";
  const bool after_key = argc > 2 && std::string(argv[2]) == "after-key";
  plovrix::Platform platform = plovrix::make_system_platform();
  return plovrix::run_program(platform, [&](plovrix::Services& services) {
    plovrix::Console& console = services.console;
    console.clear_screen();
    console.print_line("Before the failure");
    console.flush();
    if (after_key) {
      while (console.read_key().empty()) {
      }
    }
    if (failure == "locate") console.locate(26, 1);
    if (failure == "colour") console.set_colour(32, 0);
    if (failure == "unnumbered") plovrix::raise_run_error(99, std::source_location::current());
    if (failure == "crash") throw std::logic_error("not a failure of the program's services");
    plovrix::end_program();
  });
}
