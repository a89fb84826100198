// The jump back to a saved point: the registers a called function keeps, the stack pointer and
// the return address. Real mode has no unwinder, so the run's end comes back this way.
#include "runtime/platform/jump.h"

#include "runtime/platform/dos/base.h"

// The words of a saved point: EBX, ESI, EDI, EBP, the stack pointer after the return, the return.

asm(R"(
	.text
	.globl plovrix_save_point
plovrix_save_point:
	movl 4(%esp), %eax
	movl %ebx, 0(%eax)
	movl %esi, 4(%eax)
	movl %edi, 8(%eax)
	movl %ebp, 12(%eax)
	leal 4(%esp), %ecx
	movl %ecx, 16(%eax)
	movl (%esp), %ecx
	movl %ecx, 20(%eax)
	xorl %eax, %eax
	retl

	.globl plovrix_jump_back
plovrix_jump_back:
	movl 4(%esp), %ecx
	testl %ecx, %ecx
	jz 1f
	movl $1, %eax
	movl 0(%ecx), %ebx
	movl 4(%ecx), %esi
	movl 8(%ecx), %edi
	movl 12(%ecx), %ebp
	movl 16(%ecx), %esp
	pushl 20(%ecx)
	retl
	# No point saved: an end before the run started, which no rule of the run can answer.
1:	pushl $255
	calll dos_exit_without_point
)");

extern "C" [[noreturn]] void dos_exit_without_point(int status) { dos_exit(status); }
