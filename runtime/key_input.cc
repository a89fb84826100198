#include "runtime/key_input.h"

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/program_end.h"

namespace plovrix {

namespace {

constexpr int kKeyPollMs = 10;
// How long one look for the key that ends the wait after a failure report waits.
constexpr int kKeyWaitPollMs = 50;

}  // namespace

KeyInput::KeyInput(Terminal& terminal, Process& process, bool from_terminal)
    : terminal_(terminal), process_(process), from_terminal_(from_terminal) {}

Text KeyInput::read_key() {
  if (!from_terminal_) {
    const int byte = process_.read_input_byte();
    if (byte < 0) end_program();  // the end of input, or a stop
    return Text(1, static_cast<char>(byte));
  }
  Text key = terminal_.read_key(kKeyPollMs);
  // A terminal that gives no more keys ends the question as the end of redirected input does.
  if (key.empty() && terminal_.input_ended()) end_program();
  return key;
}

void KeyInput::wait_for_key_press() {
  terminal_.discard_typed();
  // Ends without a key when no key can come any more, or a stop was asked for.
  while (!terminal_.input_ended() && process_.stop_status() == 0) {
    if (!terminal_.read_key(kKeyWaitPollMs).empty()) {
      // The rest of the key must not reach whatever runs after the program.
      terminal_.take_rest_of_key();
      return;
    }
  }
}

}  // namespace plovrix
