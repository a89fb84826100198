// The program's text console, the face its screens and the conversion write to and read keys
// from: it checks the calls and routes them to the PC screen and its view on the terminal, or to
// redirected standard output, and to the key input.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/key_input.h"
#include "runtime/pc_screen.h"
#include "runtime/platform/cells.h"
#include "runtime/redirected_output.h"
#include "runtime/screen_view.h"
#include "runtime/text.h"

namespace plovrix {

class Process;
class Terminal;

class Console {
  // How many bytes at the start of a text are known to hold no byte that acts on the screen, and
  // none that acts in redirected output.
  struct PlainStart {
    std::size_t on_screen = 0;
    std::size_t in_output = 0;
  };

 public:
  /// Takes over the screen as it is (nothing is cleared): colours 7 on 0, cursor at row 1,
  /// column 1. Whether standard input and output are the console is read once, here.
  Console(Terminal& terminal, Process& process);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Blanks every cell of rows 1 to 25 in the current attribute; cursor to row 1, column 1.
  void clear_screen();
  /// Foreground 0 to 31 (16 and up blink), background 0 to 15. Raises 5 for other values.
  void set_colour(int foreground, int background,
                  std::source_location where = std::source_location::current());
  /// Row 1 to 25, column 1 to 80. Raises 5 for other values; the cursor then stays.
  void locate(int row, int column, std::source_location where = std::source_location::current());
  /// Writes the text at the cursor; a line end comes first when it does not fit the row.
  void print_text(std::string_view text);
  /// As print_text, then a line end.
  void print_line(std::string_view text);

  /// A line written again and again at one place, a label that stays followed by a value that
  /// changes. The label is looked at once, when the line is made, so that each showing looks at
  /// its value only.
  class RepeatedLine {
   public:
    RepeatedLine(int row, int column, std::string_view label);

   private:
    friend class Console;
    int row_;
    int column_;
    std::size_t label_length_;
    std::string text_;  // the label, then the value last shown
    PlainStart plain_start_;
  };
  /// As locate(row, column) and then print_line of the label followed by `value`.
  void print_repeated_line(RepeatedLine& line, std::string_view value,
                           std::source_location where = std::source_location::current());
  /// The next key: a one-byte character code, or byte 0 and a PC scan code; the empty text when
  /// no key is there. With standard input redirected, its next byte; its end ends the program, and
  /// so does a terminal that gives no more keys.
  Text read_key();
  /// Sounds the bell through standard output.
  void beep();

  bool input_is_console() const { return input_is_console_; }
  bool output_is_console() const { return output_is_console_; }

  // For the program's end.
  /// Writes report text to standard output: onto the screen at the cursor when that is the
  /// console (13 returns, 10 goes down a row), else as bytes.
  void write_report(std::string_view bytes);
  /// Drops every key typed so far, waits for one key press and consumes all of its bytes; ends
  /// without one when no key can come any more or a stop was asked for.
  void wait_for_key_press();
  /// Brings the terminal and standard output up to date now.
  void flush();
  /// Shows the cursor at the logical cursor and gives the terminal back as it was found.
  void finish();

  // What the screen holds, for tests.
  const CellGrid& cells() const { return screen_.cells(); }
  int cursor_row() const { return screen_.row(); }
  int cursor_column() const { return screen_.column(); }
  std::uint8_t attribute() const { return screen_.attribute(); }

 private:
  // Taken into each caller, so that a progress line costs no chain of calls: these run for every
  // record of a pass.
  [[gnu::always_inline]] inline void print_line(std::string_view text, PlainStart plain_start);
  [[gnu::always_inline]] inline void write_to_screen(std::string_view text,
                                                     std::size_t known_plain = 0);
  void act_on_stops(std::string_view text, PcScreen::Written written);
  /// Writing a text and reading a key first end the run when a stop was asked for.
  void end_if_stopped();

  Terminal& terminal_;
  Process& process_;
  const bool input_is_console_;
  const bool output_is_console_;
  PcScreen screen_;
  RedirectedOutput output_;
  ScreenView view_;
  KeyInput keys_;
};

}  // namespace plovrix
