// plovrix: upgrades QUORVAN.ZEM in the current directory into NEW.ZEM. Takes no arguments.
#include "app/main_routine.h"
#include "runtime/platform/platform.h"
#include "runtime/program_end.h"

int main() {
  plovrix::Platform platform = plovrix::make_system_platform();
  return plovrix::run_program(*platform.terminal, *platform.process, *platform.files,
                              plovrix::main_routine);
}
