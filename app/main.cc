// plovrix: upgrades QUORVAN.ZEM in the current directory into NEW.ZEM. Takes no arguments.
#include "app/command_line.h"
#include "app/main_routine.h"
#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/program_end.h"

int main(int argc, char** argv) {
  if (auto status = plovrix::answer_command_line(argc, argv)) return *status;
  auto process = plovrix::make_posix_process();
  auto terminal = plovrix::open_posix_terminal();
  auto files = plovrix::make_system_files();
  return plovrix::run_program(*terminal, *process, *files, plovrix::main_routine);
}
