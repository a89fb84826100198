// Tests only: the jump back to a saved point that the DOS base supplies, written for the x86-64
// host, so that the ending of the DOS build can be run here over the fake platform. A saved point
// keeps the registers a call must preserve, the stack pointer after the call and where it returns.
#include "runtime/platform/jump.h"

static_assert(sizeof(plovrix::JumpPoint) >= 8 * 8, "eight 64-bit registers");

asm(R"(
  .text
  .globl plovrix_save_point
  .type plovrix_save_point, @function
plovrix_save_point:
  movq %rbx, 0(%rdi)
  movq %rbp, 8(%rdi)
  movq %r12, 16(%rdi)
  movq %r13, 24(%rdi)
  movq %r14, 32(%rdi)
  movq %r15, 40(%rdi)
  leaq 8(%rsp), %rdx
  movq %rdx, 48(%rdi)
  movq (%rsp), %rdx
  movq %rdx, 56(%rdi)
  xorl %eax, %eax
  ret
  .size plovrix_save_point, .-plovrix_save_point

  .globl plovrix_jump_back
  .type plovrix_jump_back, @function
plovrix_jump_back:
  testq %rdi, %rdi
  jz 1f
  movq 0(%rdi), %rbx
  movq 8(%rdi), %rbp
  movq 16(%rdi), %r12
  movq 24(%rdi), %r13
  movq 32(%rdi), %r14
  movq 40(%rdi), %r15
  movq 48(%rdi), %rsp
  movl $1, %eax
  jmpq *56(%rdi)
1:
  call abort@PLT
  .size plovrix_jump_back, .-plovrix_jump_back
  .section .note.GNU-stack,"",@progbits
)");
