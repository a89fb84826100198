// The program's first instructions and its last. DOS loads the .COM at offset 100h of one segment
// (CS = DS = ES = SS) with the stack at the segment's top. The first checks use 8086 instructions
// only, since the rest of the program is 386 code.
#include <cstdint>

#include "runtime/platform/dos/base.h"

asm(R"(
	.section .start,"ax",@progbits
	.globl _start
_start:
	cld
	# DOS 1 has no exit call with a status: it ends through its oldest one, saying nothing.
	movb $0x30, %ah
	int $0x21
	cmpb $2, %al
	jae 1f
	int $0x20
1:	# An 8086 keeps bits 12 to 15 of the flags set, a 286 in real mode keeps them clear.
	pushfw
	popw %ax
	movw %ax, %bx
	andw $0x0fff, %ax
	pushw %ax
	popfw
	pushfw
	popw %ax
	andw $0xf000, %ax
	cmpw $0xf000, %ax
	je 3f
	movw %bx, %ax
	orw $0xf000, %ax
	pushw %ax
	popfw
	pushfw
	popw %ax
	pushw %bx
	popfw
	testw $0xf000, %ax
	jz 3f
	# A 386 or later from here on.
	movzwl %sp, %esp
	movw $__bss_start, %di
	movw $__bss_end, %cx
	subw %di, %cx
	xorb %al, %al
	rep stosb
	movw $__init_array_start, %si
2:	cmpw $__init_array_end, %si
	jae 4f
	calll *(%si)
	addw $4, %si
	jmp 2b
4:	calll dos_run
3:	movw $too_old_text, %dx
	movb $0x09, %ah
	int $0x21
	movw $0x4c00, %ax
	int $0x21
too_old_text:
	.ascii "\r\nRequires an 80386 or later\r\n$"
	.text
)");

int main(int argc, char** argv);

namespace {

// Up to this many parts of the command line are passed on; DOS allows 127 bytes of it.
constexpr int kMaxArguments = 16;

constexpr int kExitHandlers = 8;
void (*g_exit_handlers[kExitHandlers])();
int g_exit_handler_count = 0;

}  // namespace

// Called by the start code on a 386: splits the command line that DOS left at offset 80h of the
// program's segment into blank-separated parts and runs the program.
extern "C" [[noreturn]] void dos_run() {
  static char tail[128];
  static char name[] = "PLOVRIX";
  static char* argv[kMaxArguments + 2] = {name};
  const int length = dos_psp[0x80] < 127 ? dos_psp[0x80] : 127;
  for (int i = 0; i < length; ++i) tail[i] = static_cast<char>(dos_psp[0x81 + i]);
  int argc = 1;
  for (int i = 0; i < length && argc <= kMaxArguments;) {
    while (i < length && (tail[i] == ' ' || tail[i] == '\t')) tail[i++] = '\0';
    if (i == length) break;
    argv[argc++] = &tail[i];
    while (i < length && tail[i] != ' ' && tail[i] != '\t') ++i;
  }
  dos_exit(main(argc, argv));
}

void dos_exit(int status) {
  while (g_exit_handler_count > 0) g_exit_handlers[--g_exit_handler_count]();
  asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | (status & 0xFF))));
  __builtin_unreachable();
}

extern "C" int atexit(void (*handler)()) {
  if (g_exit_handler_count == kExitHandlers) return -1;
  g_exit_handlers[g_exit_handler_count++] = handler;
  return 0;
}
