// plovrix: upgrades QUORVAN.ZEM in the current directory into NEW.ZEM. Takes no arguments.
#include "app/command_line.h"
#include "app/main_routine.h"
#include "runtime/platform/platform.h"
#include "runtime/program_end.h"

int main(int argc, char** argv) {
  if (auto status = plovrix::answer_command_line(argc, argv)) return *status;
  plovrix::Platform platform = plovrix::make_system_platform();
  return plovrix::run_program(platform, plovrix::main_routine);
}
