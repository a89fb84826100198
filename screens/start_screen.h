// The operator dialogue: the title, the start screen with its warning, the yes/no question and
// the decline.
#pragma once

#include "runtime/text.h"

namespace plovrix {

class Console;

/// Clears the screen, shows the title on row 1 and the revision line on row 2. Leaves colour 7
/// on 0 in force and the cursor at row 3, column 1.
void show_title_block(Console& console);

/// The title block, then the warning block on rows 4 to 13.
void show_start_screen(Console& console);

/// Asks the question on row 16 until the answer is Y or N in either case; returns "Y" or "N".
Text ask_to_convert(Console& console);

/// Shows the title and the decline message, sounds the bell, and ends the program normally.
[[noreturn]] void decline_and_end(Console& console);

}  // namespace plovrix
