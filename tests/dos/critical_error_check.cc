// Checks the DOS program's critical-error handler (int 24h), which DOSBox never calls, by calling
// it as DOS would: each failure code must come back as its failure kind, once; from DOS 3.10 the
// handler answers "fail", while the disk buffers are reset it answers "ignore", and before DOS
// 3.10 it goes back to the caller of int 21h with the carry set and that caller's registers.
// Prints what went wrong and ends with status 1, or prints "ok" and ends with 0. Built for DOS
// only (CRITICAL.COM); tools/test-dos.sh runs it in DOSBox.
#include <cstdint>
#include <string>

#include "runtime/platform/dos_calls-dos.h"
#include "runtime/platform/dos_parts-dos.h"
#include "runtime/platform/platform.h"

extern "C" volatile std::uint8_t dos_critical_can_fail;
extern "C" volatile std::uint8_t dos_critical_ignore;

namespace {

using namespace plovrix;

int g_failures = 0;

void expect(bool holds, const std::string& what) {
  if (holds) return;
  ++g_failures;
  write_to_standard_output("FAILED: " + what + "\n");
}

// DOS's call of the handler for a disk failure of code `code` on drive A: its answer in AL.
std::uint8_t call_handler(std::uint8_t code) {
  std::uint16_t ax = 0x1A00;  // a disk error while writing data, drive A:
  std::uint16_t di = code;
  asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "cc", "memory");
  return static_cast<std::uint8_t>(ax);
}

// The handler called from inside an int 21h as DOS 2 and 3.00 call it: the caller's registers and
// return below the int 24h frame. Answers whether it came back to the caller with the carry set,
// AX 53h ("fail on int 24h") and the caller's other registers.
bool unwinds_to_caller(std::uint8_t code) {
  std::uint16_t ax = 0x1A00, bx = 0x1111, cx = 0x2222, dx = 0x3333, si = 0x4444, di = code;
  std::uint8_t carry = 0;
  asm volatile(
      "pushfw\n\tpushw %%cs\n\tpushw $1f\n\t"
      "pushw %%es\n\tpushw %%ds\n\tpushw %%bp\n\tpushw %%di\n\tpushw %%si\n\tpushw %%dx\n\t"
      "pushw %%cx\n\tpushw %%bx\n\tpushw %%ax\n\t"
      "int $0x24\n"
      "1:\tsetc %[carry]"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), [carry] "=qm"(carry)
      :
      : "cc", "memory");
  return carry == 1 && ax == 0x53 && bx == 0x1111 && cx == 0x2222 && dx == 0x3333 && si == 0x4444 &&
         di == code;
}

}  // namespace

int main(int, char**) {
  Platform platform = make_system_platform();  // installs the handler
  const struct {
    std::uint8_t code;
    OsFailure kind;
  } cases[] = {
      {0x00, OsFailure::kReadOnlyFileSystem},
      {0x01, OsFailure::kNoDevice},
      {0x02, OsFailure::kNoMedium},
      {0x07, OsFailure::kWrongMedium},
      {0x0A, OsFailure::kWriteFault},
      {0x04, OsFailure::kIoError},
      {0x08, OsFailure::kIoError},
      {0x0C, OsFailure::kIoError},
  };
  for (const auto& c : cases) {
    const std::string name = "code " + std::to_string(c.code);
    expect(take_critical_failure() == OsFailure::kNone, name + ": a report before the call");
    dos_critical_can_fail = 1;
    expect(call_handler(c.code) == 3, name + ": the answer is not fail");
    expect(take_critical_failure() == c.kind, name + ": the kind after fail");
    expect(take_critical_failure() == OsFailure::kNone, name + ": taken twice");
    dos_critical_can_fail = 0;
    expect(unwinds_to_caller(c.code), name + ": not back at the caller of int 21h");
    expect(take_critical_failure() == c.kind, name + ": the kind after going back");
  }
  dos_critical_ignore = 1;
  expect(call_handler(0x02) == 0, "the answer while the buffers are reset is not ignore");
  dos_critical_ignore = 0;
  take_critical_failure();
  dos_critical_can_fail = 1;
  platform.terminal->restore();
  if (g_failures == 0) write_to_standard_output("ok\n");
  return g_failures == 0 ? 0 : 1;
}
