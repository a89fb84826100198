/*
 * Draws the operator's screens and reads the yes/no answer through the console. The start screen
 * and the decline screen both begin with the title block, which clears what was there and sets the
 * colour for the text below it. The question clears nothing, so it appears under the warning.
 */
#include "screens/start_screen.h"

#include "runtime/console.h"
#include "runtime/program_end.h"

namespace plovrix {

namespace {

struct WarningLine {
  int row;
  const char* text;
};

// Rows 6 and 12 are left out and stay blank from the clearing.
constexpr WarningLine kWarning[] = {
    {4, "WARNING: Use this program only if you are running a version of Quorvanthelix"},
    {5, "         *prior* to v1.1 AND you use the ZEMB feature of Quorvanthelix."},
    {7, "         This program must be run from the directory that contains the file"},
    {8, "         'QUORVAN.ZEM'.  It will upgrade the file and create a new file called"},
    {9, "         'NEW.ZEM'.  Once the program has terminated normally, it is up to you"},
    {10, "         to delete the original file (QUORVAN.ZEM) and rename this new file"},
    {11, "         (NEW.ZEM) back to the original name (QUORVAN.ZEM)."},
    {13, "         Please run this program only once or data corruption may occur!"},
};

}  // namespace

void show_title_block(Console& console) {
  console.clear_screen();
  console.set_colour(15, 0);
  console.locate(1, 23);
  console.print_line("Quorvanthelix ZEMB file Converter");
  // The warning and decline texts set no colour of their own and take this one.
  console.set_colour(7, 0);
  console.locate(2, 32);
  console.print_line("(rev 11/21/94)");
}

void show_start_screen(Console& console) {
  show_title_block(console);
  for (const WarningLine& line : kWarning) {
    console.locate(line.row, 1);
    console.print_line(line.text);
  }
}

Text ask_to_convert(Console& console) {
  Text answer;
  do {
    // Place and colour are set in every round, so a wrong key rewrites the question on row 16
    // instead of further down.
    console.set_colour(15, 0);
    console.locate(16, 1);
    console.print_line("Do you wish to start the convert process (Y/N)?");
    // An empty answer must not leave this inner loop: find_text gives 1 for an empty sought text,
    // which the outer test would accept as a valid key.
    do answer = to_upper(console.read_key());
    while (texts_equal(answer, ""));
  } while (find_text("YN", answer) < 1);
  console.set_colour(7, 0);
  return answer;  // "Y" or "N" whatever the key's case: only these two end the loop
}

void decline_and_end(Console& console) {
  show_title_block(console);
  console.locate(4, 1);
  console.beep();
  console.print_line("User opted not to convert - Normal exit");
  end_program();
}

}  // namespace plovrix
