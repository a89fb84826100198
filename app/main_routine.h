// The program's entry: the start screen, the question, and the path the answer chooses.
#pragma once

namespace plovrix {

struct Services;

/// Never returns normally: both the decline and the conversion end the program.
void main_routine(Services& services);

}  // namespace plovrix
