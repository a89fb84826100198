/*
 * Supplies the launcher's path, fixed at compile time through BENCH_LAUNCH_PATH.
 */
#include "bench/pty_run.h"

namespace plovrix::bench {

std::string launcher_path() { return BENCH_LAUNCH_PATH; }

}  // namespace plovrix::bench
