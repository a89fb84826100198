#include "convert/conversion_pass.h"

#include "app/start_screen.h"
#include "runtime/program_end.h"

namespace plovrix {

void run_conversion(Console& console, RecordFile&) {
  show_title_block(console);
  end_program();
}

}  // namespace plovrix
