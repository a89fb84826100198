// Standard output before the platform is made, on the systems with a C++ library: its stream.
#include <iostream>

#include "runtime/platform/platform.h"

namespace plovrix {

bool write_to_standard_output(std::string_view bytes) {
  std::cout << bytes << std::flush;
  return static_cast<bool>(std::cout);
}

}  // namespace plovrix
