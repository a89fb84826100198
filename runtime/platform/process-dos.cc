// The process on DOS: the start checks, the standard handles, the clock of the BIOS tick, and the
// vectors and settings the run changes (Ctrl-C, the critical-error handler, the break check),
// each put back as found at every end.
#include <cstdint>

#include "runtime/platform/dos/base.h"
#include "runtime/platform/dos_calls-dos.h"
#include "runtime/platform/dos_parts-dos.h"
#include "runtime/platform/process.h"

// The handlers DOS calls. Ctrl-C (int 23h) is answered by going on, so that neither it nor
// Ctrl-Break ever stops the run. A critical error (int 24h) is noted for the file call that met
// it, and the request is failed: from DOS 3.10 by the answer "fail", before by going back to the
// program right after its int 21h with the carry set, as DOS's technical reference allows. While
// the disk buffers are reset after a write-protected medium, it is answered with "ignore".
asm(R"(
	.text
	.globl dos_break_handler
dos_break_handler:
	iretw

	.globl dos_critical_error_handler
dos_critical_error_handler:
	movw %di, %cs:dos_critical_code
	movb $1, %cs:dos_critical_struck
	cmpb $0, %cs:dos_critical_ignore
	je 1f
	xorb %al, %al
	iretw
1:	cmpb $0, %cs:dos_critical_can_fail
	je 2f
	movb $3, %al
	iretw
2:	addw $6, %sp
	popw %ax
	popw %bx
	popw %cx
	popw %dx
	popw %si
	popw %di
	popw %bp
	popw %ds
	popw %es
	pushw %bp
	movw %sp, %bp
	orw $1, 6(%bp)
	popw %bp
	movw $0x53, %ax
	iretw
)");

extern "C" {
void dos_break_handler();
void dos_critical_error_handler();
// Written by the critical-error handler, which reaches them through CS.
volatile std::uint16_t dos_critical_code = 0;
volatile std::uint8_t dos_critical_struck = 0;
volatile std::uint8_t dos_critical_ignore = 0;
volatile std::uint8_t dos_critical_can_fail = 0;
}

namespace plovrix {

namespace {

constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;
// Below this the text storage is too short for a run: one run takes about 3 KiB.
constexpr std::size_t kLeastHeapBytes = 4 * 1024;

// What the start changed, as it found it.
struct FoundState {
  FarAddress break_vector;
  FarAddress critical_error_vector;
  std::uint8_t break_check = 0;
  bool changed = false;
};
FoundState g_found;

void write_standard_output(const char* bytes, std::uint16_t count) {
  dos_call({.ax = 0x4000, .bx = 1, .cx = count, .dx = near_offset(bytes)});
}

template <std::size_t kSize>
[[noreturn]] void refuse(const char (&text)[kSize], int status) {
  write_standard_output(text, kSize - 1);
  dos_exit(status);
}

// The coprocessor check: only when the machine reports one (bit 1 of the BIOS equipment word),
// its control word after a reset must read back as the reset sets it.
bool coprocessor_fails() {
  const std::uint16_t equipment = interrupt<0x11>({}).ax;
  if ((equipment & 0x02) == 0) return false;
  std::uint16_t control = 0;
  asm volatile("fninit\n\tfnstcw %0" : "=m"(control));
  return (control & 0x1F3F) != 0x033F;
}

// Puts back every vector and setting the start changed. Run at every end by the base's exit.
void put_back_found_state() {
  if (!g_found.changed) return;
  g_found.changed = false;
  dos_call({.ax = 0x3301, .dx = g_found.break_check});
  set_vector(kBreakVector, g_found.break_vector);
  set_vector(kCriticalErrorVector, g_found.critical_error_vector);
}

bool is_console(std::uint16_t handle, std::uint16_t console_bit) {
  const DosRegisters info = dos_call({.ax = 0x4400, .bx = handle});
  // A character device (bit 7) that is the console input (bit 0) or output (bit 1).
  return !info.carry && (info.dx & 0x80) != 0 && (info.dx & console_bit) != 0;
}

// The BIOS tick: 1,193,180 / 65,536 a second, back to 0 at midnight (1,573,040 ticks a day).
constexpr std::uint64_t kTicksPerDay = 1573040;
std::uint32_t bios_tick() { return far_read<std::uint32_t>(kBiosData, 0x6C); }

class DosProcess final : public Process {
 public:
  DosProcess() : input_is_console_(is_console(0, 0x01)), output_is_console_(is_console(1, 0x02)) {
    g_found.break_vector = get_vector(kBreakVector);
    g_found.critical_error_vector = get_vector(kCriticalErrorVector);
    g_found.break_check = static_cast<std::uint8_t>(dos_call({.ax = 0x3300}).dx & 0xFF);
    g_found.changed = true;
    atexit(put_back_found_state);
    dos_critical_can_fail = dos_version().at_least(3, 10) ? 1 : 0;
    set_vector(kBreakVector,
               {code_segment(), near_offset(reinterpret_cast<const void*>(&dos_break_handler))});
    set_vector(
        kCriticalErrorVector,
        {code_segment(), near_offset(reinterpret_cast<const void*>(&dos_critical_error_handler))});
    dos_call({.ax = 0x3301, .dx = 0});
    last_tick_ = bios_tick();
  }

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }

  // The whole program lives in 64 KiB.
  std::size_t output_buffer_bytes() const override { return 2 * 1024; }

  void write_output(std::string_view bytes) override {
    if (output_is_console_) {
      // The console's direct output (06h), which looks for no Ctrl-C: the handle call would take
      // one typed meanwhile and show "^C". Only the bell comes this way; byte FFh cannot.
      for (char byte : bytes) {
        if (static_cast<unsigned char>(byte) != 0xFF) {
          dos_call({.ax = 0x0600, .dx = static_cast<unsigned char>(byte)});
        }
      }
      return;
    }
    while (!bytes.empty()) {
      const std::uint16_t count =
          static_cast<std::uint16_t>(bytes.size() > 0x4000 ? 0x4000 : bytes.size());
      const DosRegisters written =
          dos_call({.ax = 0x4000, .bx = 1, .cx = count, .dx = near_offset(bytes.data())});
      if (written.carry || written.ax == 0) return;  // nothing can be done about it
      bytes.remove_prefix(written.ax);
    }
  }

  int read_input_byte() override {
    unsigned char byte;
    const DosRegisters read = dos_call({.ax = 0x3F00, .bx = 0, .cx = 1, .dx = near_offset(&byte)});
    if (read.carry || read.ax != 1) return -1;
    return byte;
  }

  std::int64_t now_ms() override {
    // A tick below the last one is the next day's.
    const std::uint32_t tick = bios_tick();
    if (tick < last_tick_) days_ += 1;
    last_tick_ = tick;
    const std::uint64_t ticks = days_ * kTicksPerDay + tick;
    return static_cast<std::int64_t>(ticks * 65536 * 1000 / 1193180);
  }

  void pause_ms(int ms) override {
    const std::int64_t until = now_ms() + ms;
    while (now_ms() < until) {
    }
  }

  int stop_status() const override { return 0; }

 private:
  const bool input_is_console_;
  const bool output_is_console_;
  std::uint32_t last_tick_ = 0;
  std::uint64_t days_ = 0;
};

}  // namespace

void check_dos_start() {
  // Below DOS 2 the start code has ended the program already.
  if (coprocessor_fails()) {
    refuse("\r\nrun-time error R6002\r\n- floating point not loaded\r\n", 255);
  }
  if (!dos_version().at_least(2, 10)) refuse("\r\nRequires DOS 2.10 or later\r\n", 0);
  // Too little memory for the text storage: the failure report of RunError 7, before any step of
  // the run, so with no code unit.
  if (dos_heap_bytes() < kLeastHeapBytes) {
    refuse("\r\nOut of memory in module PLOVRIX  at address 0000:0000\r\n", 7);
  }
}

OsFailure take_critical_failure() {
  if (dos_critical_struck == 0) return OsFailure::kNone;
  dos_critical_struck = 0;
  const std::uint8_t code = dos_critical_code & 0xFF;
  // From DOS 3, the extended error tells a sharing or lock violation; taken before any other call
  // can change it.
  const bool shared = dos_version().major >= 3 && [] {
    const std::uint16_t extended = dos_call({.ax = 0x5900, .bx = 0}).ax;
    return extended == 0x20 || extended == 0x21;
  }();
  if (code == 0x00) {
    // A write-protected medium: DOS's disk buffers are reset, with any failure of that ignored.
    dos_critical_ignore = 1;
    dos_call({.ax = 0x0D00});
    dos_critical_ignore = 0;
    dos_critical_struck = 0;
  }
  if (shared) return OsFailure::kInUse;
  switch (code) {
    case 0x00:
      return OsFailure::kReadOnlyFileSystem;
    case 0x01:
      return OsFailure::kNoDevice;
    case 0x0A:
      return OsFailure::kWriteFault;
    case 0x02:
      return OsFailure::kNoMedium;
    case 0x07:
      return OsFailure::kWrongMedium;
    default:
      return OsFailure::kIoError;
  }
}

std::unique_ptr<Process> make_dos_process() { return std::make_unique<DosProcess>(); }

}  // namespace plovrix
