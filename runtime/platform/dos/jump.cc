// The jump back to a saved point: the registers a called function keeps, the stack pointer and
// the return address. Real mode has no unwinder, so the run's end comes back this way.
#include "runtime/platform/dos/base.h"

asm(R"(
	.text
	.globl dos_save_point
dos_save_point:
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

	.globl dos_jump
dos_jump:
	movl 4(%esp), %ecx
	movl 8(%esp), %eax
	testl %eax, %eax
	jnz 1f
	incl %eax
1:	movl 0(%ecx), %ebx
	movl 4(%ecx), %esi
	movl 8(%ecx), %edi
	movl 12(%ecx), %ebp
	movl 16(%ecx), %esp
	pushl 20(%ecx)
	retl
)");
