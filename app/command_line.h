// The two options a caller may pass: --help and --version. Every other argument is ignored.
#pragma once

#include <optional>

namespace plovrix {

/// When an argument is exactly "--help" or "--version", writes the usage text or the name and
/// version to standard output and returns the exit status: 0, or 1 when the text could not be
/// written. Otherwise returns nothing and the program runs. Opens no file and no terminal.
std::optional<int> answer_command_line(int argc, char** argv);

}  // namespace plovrix
