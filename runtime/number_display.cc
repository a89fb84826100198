#include "runtime/number_display.h"

namespace plovrix {

Text long_to_display(std::int32_t) { return {}; }
Text single_to_display(float) { return {}; }

}  // namespace plovrix
