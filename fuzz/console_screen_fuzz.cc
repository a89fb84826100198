// Any sequence of console calls on the screen, with the terminal resized between them. Every frame
// the ANSI renderer makes goes into a terminal emulator, whose screen must then show the grid the
// console handed over in every cell that fits on it: the same glyph, colours and blink. After each
// call the console's cells and cursor must also equal those of the screen rules applied byte by
// byte, and standard output (redirected or not) the bytes its rules give.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "runtime/console.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/fake/fake_platform.h"
#include "runtime/run_error.h"
#include "tests/console_model.h"
#include "tests/emulated_terminal.h"

namespace plovrix::fuzz {
namespace {

using testing::EmulatedTerminal;
using testing::kTerminalDefault;
using testing::OutputModel;
using testing::ScreenModel;
using testing::ShownCell;

// Checks that the terminal shows the grid in every cell that fits on it: the same glyph, colours
// and blink. The terminal's own default colours stand for 7 on 0: the renderer takes cells it
// never drew to show a blank in 7 on 0.
void check_terminal_shows(const EmulatedTerminal& terminal, const CellGrid& cells) {
  const auto pc = [](int colour, int if_default) {
    return colour == kTerminalDefault ? if_default : colour;
  };
  for (int row = 1; row <= std::min(terminal.rows(), kRows); ++row) {
    for (int column = 1; column <= std::min(terminal.columns(), kColumns); ++column) {
      const Cell& cell = cell_at(cells, row, column);
      const ShownCell shown = terminal.shown_at(row, column);
      const int foreground = pc(shown.foreground, 7);
      const int background = pc(shown.background, 0);
      if (shown.glyph == kCp437Glyphs[cell.code] && shown.one_character &&
          foreground == (cell.attribute & 0x0F) && background == (cell.attribute >> 4 & 0x07) &&
          shown.blink == (cell.attribute >= 0x80)) {
        continue;
      }
      std::fprintf(stderr,
                   "terminal %dx%d, row %d column %d: grid code %d attribute 0x%02X, shown "
                   "U+%04X fg %d bg %d blink %d\n",
                   terminal.rows(), terminal.columns(), row, column, cell.code, cell.attribute,
                   static_cast<unsigned>(shown.glyph), foreground, background, shown.blink);
      check(false, "the terminal shows what the grid holds");
    }
  }
}

// A size from 1 up to somewhat more than the grid's.
int terminal_rows(std::uint8_t byte) { return 1 + byte % 40; }
int terminal_columns(std::uint8_t byte) { return 1 + byte % 120; }

// Mostly values near the valid range, sometimes any 16-bit value.
int argument(FuzzInput& input, int span) {
  const std::uint8_t choice = input.byte();
  if (choice < 240) return choice % (span + 2) - 1;
  return static_cast<std::int16_t>(input.word());
}

// Runs `call`, which must either succeed or raise RunError 5 and change nothing.
template <typename Call>
bool raises_illegal_function_call(Call call) {
  try {
    call();
  } catch (const RunError& error) {
    check(error.number == kIllegalFunctionCall, "a bad argument raises 5");
    return true;
  }
  return false;
}

void run(FuzzInput& input) {
  FakeProcess process;
  const int rows = terminal_rows(input.byte()), columns = terminal_columns(input.byte());
  const std::uint8_t modes = input.byte();
  const bool redirected = modes % 2 == 1;
  process.output_console = !redirected;
  // Frames paced by the clock, or by the ticks of a timer where the process keeps them.
  std::atomic<std::uint32_t> ticks{0};
  if (modes / 2 % 2 == 1) process.ticks = &ticks;
  EmulatedTerminal terminal(rows, columns);
  terminal.after_frame = [&](const CellGrid& cells) { check_terminal_shows(terminal, cells); };
  Console console(terminal, process);
  ScreenModel model;
  OutputModel output;
  // One line shown again and again, as the progress line of a pass is: its place, its label and
  // the width of most of its values.
  const int line_row = argument(input, 25), line_column = argument(input, 80);
  const std::string line_label = input.text();
  const std::size_t line_width = input.byte() % 16;
  Console::RepeatedLine repeated(line_row, line_column, line_label);
  const std::int64_t started_ms = process.clock_ms;
  while (!input.empty()) {
    const int code = input.byte() % 9;
    switch (code) {
      case 0:
        console.clear_screen();
        model.clear();
        break;
      case 1: {
        const int foreground = argument(input, 32), background = argument(input, 16);
        const std::uint8_t before = console.attribute();
        const bool valid =
            foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
        const bool raised =
            raises_illegal_function_call([&] { console.set_colour(foreground, background); });
        check(raised != valid, "set_colour raises 5 exactly for values out of range");
        const int attribute =
            foreground % 16 + 16 * (background % 8) + (foreground >= 16 ? 128 : 0);
        check(console.attribute() == (valid ? attribute : before),
              "the attribute of a colour pair");
        if (valid) model.attribute = static_cast<std::uint8_t>(attribute);
        break;
      }
      case 2: {
        const int row = argument(input, 25), column = argument(input, 80);
        const int row_before = console.cursor_row(), column_before = console.cursor_column();
        const bool valid = row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
        const bool raised = raises_illegal_function_call([&] { console.locate(row, column); });
        check(raised != valid, "locate raises 5 exactly for positions off the screen");
        check(console.cursor_row() == (valid ? row : row_before) &&
                  console.cursor_column() == (valid ? column : column_before),
              "locate moves the cursor, or leaves it when refused");
        if (valid) {
          model.row = row;
          model.column = column;
        }
        break;
      }
      case 3:
      case 4: {
        const bool line = code == 4;
        const std::string text = input.text();
        line ? console.print_line(text) : console.print_text(text);
        if (redirected) {
          output.write(text);
          if (line) output.line_end();
        } else {
          model.write(text);
          if (line) model.line_end();
          output.bells_of(text);
        }
        break;
      }
      case 5:
        console.beep();
        if (redirected) {
          output.bytes += '\a';
        } else {
          ++output.bells_asked;
        }
        break;
      case 6: {
        const int rows = terminal_rows(input.byte());
        terminal.resize(rows, terminal_columns(input.byte()));
        break;
      }
      case 7: {
        const std::uint8_t ms = input.byte();  // frames are paced by the clock, or by its ticks
        process.clock_ms += ms;
        ticks += ms / 16u;
        break;
      }
      case 8: {
        // As locate and then print_line of the label and the value; mostly values of one width,
        // as codes are, now and then one of another.
        std::string value = input.bytes(line_width);
        if (input.byte() % 8 == 0) value += input.text();
        const bool valid =
            line_row >= 1 && line_row <= kRows && line_column >= 1 && line_column <= kColumns;
        const bool raised =
            raises_illegal_function_call([&] { console.print_repeated_line(repeated, value); });
        check(raised != valid, "a repeated line raises 5 exactly for places off the screen");
        if (!valid) break;
        model.row = line_row;
        model.column = line_column;
        const std::string text = line_label + value;
        if (redirected) {
          output.write(text);
          output.line_end();
        } else {
          model.write(text);
          model.line_end();
          output.bells_of(text);
        }
        break;
      }
    }
    check(console.cursor_row() >= 1 && console.cursor_row() <= kRows &&
              console.cursor_column() >= 1 && console.cursor_column() <= kColumns + 1,
          "the cursor stays on the screen");
    check(console.cells() == model.grid && console.cursor_row() == model.row &&
              console.cursor_column() == model.column,
          "the console follows the screen rules byte by byte");
  }
  console.flush();
  if (redirected) {
    check(process.output == output.bytes, "standard output holds the bytes the rules give");
    return;
  }
  // On the console: bells only; the first one asked for sounds, and later ones no closer together
  // than a frame interval of 16 ms.
  const auto bells =
      static_cast<int>(std::count(process.output.begin(), process.output.end(), '\a'));
  const auto elapsed_ms = process.clock_ms - started_ms;
  check(bells == static_cast<int>(process.output.size()),
        "the console's standard output holds only bells");
  check((output.bells_asked == 0) == (bells == 0), "a bell asked for sounds");
  const std::int64_t intervals = process.ticks != nullptr ? ticks.load() : elapsed_ms / 16;
  check(bells <= output.bells_asked && bells <= 1 + intervals,
        "at most one bell sounds in a frame interval");
}

}  // namespace
}  // namespace plovrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plovrix::fuzz::FuzzInput input(data, size);
  plovrix::fuzz::run(input);
  return 0;
}
