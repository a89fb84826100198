// Where keys come from: the terminal, or the bytes of standard input when it is redirected.
#pragma once

#include "runtime/text.h"

namespace plovrix {

class Process;
class Terminal;

class KeyInput {
 public:
  /// From the terminal when standard input is the console, else from standard input.
  KeyInput(Terminal& terminal, Process& process, bool from_terminal);

  /// The next key: a one-byte character code, or byte 0 and a PC scan code; the empty text when
  /// no key is there. From standard input, its next byte; its end ends the program (end_program),
  /// and so does a terminal that gives no more keys.
  Text read_key();
  /// Drops every key typed so far, waits for one key press and consumes all of its bytes; ends
  /// without one when no key can come any more or a stop was asked for.
  void wait_for_key_press();

 private:
  Terminal& terminal_;
  Process& process_;
  const bool from_terminal_;
};

}  // namespace plovrix
