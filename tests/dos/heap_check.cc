// Checks the DOS program's heap in DOSBox: blocks of many sizes taken until the storage is
// exhausted keep their contents, and once all are given back in a scattered order they join
// again into one block of nearly the whole heap; then a run that exhausts the storage to its last
// block ends with the failure report of RunError 14 "Out of string space" and its status. Prints
// "heap: ok" (or what went wrong) before that report. Built for DOS only (HEAPCHK.COM);
// tools/test-dos.sh runs it in DOSBox with standard output redirected.
#include <cstdint>
#include <new>

#include "runtime/platform/dos/base.h"
#include "runtime/platform/platform.h"
#include "runtime/program_end.h"

namespace {

struct Taken {
  unsigned char* bytes;
  std::size_t size;
};

bool blocks_keep_and_join() {
  // The list of blocks lies in the heap's own first block, so that it is not one of them.
  static Taken taken[1024];
  std::size_t count = 0;
  for (std::size_t size = 1; count < std::size(taken); size = size % 300 + 7) {
    auto* bytes = new (std::nothrow) unsigned char[size];
    if (bytes == nullptr) break;
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(count + i);
    taken[count++] = {bytes, size};
  }
  bool kept = count > 20;
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < taken[n].size; ++i) {
      kept = kept && taken[n].bytes[i] == static_cast<unsigned char>(n + i);
    }
  }
  // Every third, then the rest from the last: neighbours join from both sides.
  for (std::size_t n = 0; n < count; n += 3) delete[] taken[n].bytes;
  for (std::size_t n = count; n-- > 0;) {
    if (n % 3 != 0) delete[] taken[n].bytes;
  }
  // All but the reserve kept for the run's end, and a block's bookkeeping.
  auto* whole = new (std::nothrow) unsigned char[dos_heap_bytes() - 1024 - 16];
  const bool joined = whole != nullptr;
  delete[] whole;
  return kept && joined;
}

}  // namespace

int main(int, char**) {
  plovrix::write_to_standard_output(blocks_keep_and_join() ? "heap: ok\n" : "heap: FAILED\n");
  plovrix::Platform platform = plovrix::make_system_platform();
  // The smallest blocks, chained, to the last byte: the report must then come from the reserve.
  return plovrix::run_program(platform, [](plovrix::Services&) {
    static void* volatile chain = nullptr;  // held, so that no allocation can be left out
    for (;;) chain = new void*(chain);
  });
}
