// Where the build put the programs that the tests run.
#include "tests/pty_session.h"

namespace plovrix::testing {

std::string plovrix_path() { return PLOVRIX_PATH; }
std::string failing_program_path() { return FAILING_PROGRAM_PATH; }

}  // namespace plovrix::testing
