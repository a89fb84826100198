/*
 * Shows the start screen, then asks; decline_and_end does not return, so run_conversion follows
 * only answers other than N.
 */
#include "app/main_routine.h"

#include "convert/conversion_pass.h"
#include "runtime/program_end.h"
#include "screens/start_screen.h"

namespace plovrix {

void main_routine(Services& services) {
  show_start_screen(services.console);
  if (texts_equal(ask_to_convert(services.console), "N")) decline_and_end(services.console);
  run_conversion(services.console, services.files);
}

}  // namespace plovrix
