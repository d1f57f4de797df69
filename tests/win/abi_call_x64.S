/*
 * abi_call (x86-64): calls a driver entry the way a host does in Microsoft's
 * x64 convention and records what the entry did to the machine state, so that
 * the convention can be checked from C++, which can neither load RCX, RDX, R8,
 * R9, XMM0-XMM3 and the preserved registers at the call nor see them after.
 *
 *   void abi_call(struct AbiCall *call);
 *
 * The thunk
 *  - loads the call's MXCSR (with its exception flags clear),
 *  - reserves the 32 bytes of shadow space and two stack slots above them,
 *    filled with the call's decoys, RSP 16-byte aligned at the call,
 *  - loads the canaries of RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15, the
 *    argument registers RCX, RDX, R8, R9 and XMM0-XMM3, and calls,
 *  - records RAX, XMM0, MXCSR, the preserved registers, RSP at the call and
 *    how far RSP moved, and the x87 environment (which no entry should use),
 *  - gives the host back its MXCSR, XMM6-XMM15, registers and stack.
 *
 * abi_call_abandon is where the test's exception handler resumes when a call
 * faults: the thunk gives the host its state back and returns at once, with
 * nothing recorded.
 *
 * The layout of struct AbiCall is checked by static_assert in abi_x64.cpp.
 * One call at a time: the thunk keeps its bookkeeping in static storage,
 * because no register survives the entry in a trustworthy state.
 */

#define CALL_ENTRY                 0
#define CALL_GPR                   8
#define CALL_XMM                  40
#define CALL_STACK                72
#define CALL_MXCSR               120
#define CALL_MXCSR_AFTER         124
#define CALL_PRESERVED           128
#define CALL_XMM_PRESERVED       192
#define CALL_PRESERVED_AFTER     352
#define CALL_XMM_PRESERVED_AFTER 416
#define CALL_RAX_AFTER           576
#define CALL_XMM0_AFTER          584
#define CALL_RSP_AT_CALL         600
#define CALL_RSP_MOVED           608
#define CALL_X87_ENVIRONMENT     616

    .text
    .globl abi_call
    .globl abi_call_abandon
    .p2align 4
abi_call:
    pushq %rbp
    pushq %rbx
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, host_rsp(%rip)
    stmxcsr host_mxcsr(%rip)
    leaq host_xmm(%rip), %rax
    movdqu %xmm6, 0(%rax)
    movdqu %xmm7, 16(%rax)
    movdqu %xmm8, 32(%rax)
    movdqu %xmm9, 48(%rax)
    movdqu %xmm10, 64(%rax)
    movdqu %xmm11, 80(%rax)
    movdqu %xmm12, 96(%rax)
    movdqu %xmm13, 112(%rax)
    movdqu %xmm14, 128(%rax)
    movdqu %xmm15, 144(%rax)
    movq %rcx, current_call(%rip)
    movq CALL_ENTRY(%rcx), %rax
    movq %rax, entry(%rip)

    andq $-16, %rsp
    subq $48, %rsp
    movq CALL_STACK+0(%rcx), %rax
    movq %rax, 0(%rsp)
    movq CALL_STACK+8(%rcx), %rax
    movq %rax, 8(%rsp)
    movq CALL_STACK+16(%rcx), %rax
    movq %rax, 16(%rsp)
    movq CALL_STACK+24(%rcx), %rax
    movq %rax, 24(%rsp)
    movq CALL_STACK+32(%rcx), %rax
    movq %rax, 32(%rsp)
    movq CALL_STACK+40(%rcx), %rax
    movq %rax, 40(%rsp)
    movq %rsp, rsp_at_call(%rip)

    ldmxcsr CALL_MXCSR(%rcx)
    movq CALL_PRESERVED+0(%rcx), %rbx
    movq CALL_PRESERVED+8(%rcx), %rbp
    movq CALL_PRESERVED+16(%rcx), %rdi
    movq CALL_PRESERVED+24(%rcx), %rsi
    movq CALL_PRESERVED+32(%rcx), %r12
    movq CALL_PRESERVED+40(%rcx), %r13
    movq CALL_PRESERVED+48(%rcx), %r14
    movq CALL_PRESERVED+56(%rcx), %r15
    movdqu CALL_XMM_PRESERVED+0(%rcx), %xmm6
    movdqu CALL_XMM_PRESERVED+16(%rcx), %xmm7
    movdqu CALL_XMM_PRESERVED+32(%rcx), %xmm8
    movdqu CALL_XMM_PRESERVED+48(%rcx), %xmm9
    movdqu CALL_XMM_PRESERVED+64(%rcx), %xmm10
    movdqu CALL_XMM_PRESERVED+80(%rcx), %xmm11
    movdqu CALL_XMM_PRESERVED+96(%rcx), %xmm12
    movdqu CALL_XMM_PRESERVED+112(%rcx), %xmm13
    movdqu CALL_XMM_PRESERVED+128(%rcx), %xmm14
    movdqu CALL_XMM_PRESERVED+144(%rcx), %xmm15
    movq CALL_XMM+0(%rcx), %xmm0
    movq CALL_XMM+8(%rcx), %xmm1
    movq CALL_XMM+16(%rcx), %xmm2
    movq CALL_XMM+24(%rcx), %xmm3
    movq CALL_GPR+8(%rcx), %rdx
    movq CALL_GPR+16(%rcx), %r8
    movq CALL_GPR+24(%rcx), %r9
    movq CALL_GPR+0(%rcx), %rcx
    call *entry(%rip)

    movq %rax, rax_after(%rip)
    movq %rsp, rsp_after(%rip)
    stmxcsr mxcsr_after(%rip)
    movq current_call(%rip), %rax
    movq %rbx, CALL_PRESERVED_AFTER+0(%rax)
    movq %rbp, CALL_PRESERVED_AFTER+8(%rax)
    movq %rdi, CALL_PRESERVED_AFTER+16(%rax)
    movq %rsi, CALL_PRESERVED_AFTER+24(%rax)
    movq %r12, CALL_PRESERVED_AFTER+32(%rax)
    movq %r13, CALL_PRESERVED_AFTER+40(%rax)
    movq %r14, CALL_PRESERVED_AFTER+48(%rax)
    movq %r15, CALL_PRESERVED_AFTER+56(%rax)
    movdqu %xmm6, CALL_XMM_PRESERVED_AFTER+0(%rax)
    movdqu %xmm7, CALL_XMM_PRESERVED_AFTER+16(%rax)
    movdqu %xmm8, CALL_XMM_PRESERVED_AFTER+32(%rax)
    movdqu %xmm9, CALL_XMM_PRESERVED_AFTER+48(%rax)
    movdqu %xmm10, CALL_XMM_PRESERVED_AFTER+64(%rax)
    movdqu %xmm11, CALL_XMM_PRESERVED_AFTER+80(%rax)
    movdqu %xmm12, CALL_XMM_PRESERVED_AFTER+96(%rax)
    movdqu %xmm13, CALL_XMM_PRESERVED_AFTER+112(%rax)
    movdqu %xmm14, CALL_XMM_PRESERVED_AFTER+128(%rax)
    movdqu %xmm15, CALL_XMM_PRESERVED_AFTER+144(%rax)
    movdqu %xmm0, CALL_XMM0_AFTER(%rax)
    movq rax_after(%rip), %rcx
    movq %rcx, CALL_RAX_AFTER(%rax)
    movl mxcsr_after(%rip), %ecx
    movl %ecx, CALL_MXCSR_AFTER(%rax)
    movq rsp_at_call(%rip), %rcx
    movq %rcx, CALL_RSP_AT_CALL(%rax)
    movq rsp_after(%rip), %rdx
    subq %rcx, %rdx
    movq %rdx, CALL_RSP_MOVED(%rax)
    fnstenv CALL_X87_ENVIRONMENT(%rax)
    fldcw CALL_X87_ENVIRONMENT(%rax)   /* fnstenv masked every x87 exception */

.Lreturn_to_host:
    movq host_rsp(%rip), %rsp
    ldmxcsr host_mxcsr(%rip)
    leaq host_xmm(%rip), %rax
    movdqu 0(%rax), %xmm6
    movdqu 16(%rax), %xmm7
    movdqu 32(%rax), %xmm8
    movdqu 48(%rax), %xmm9
    movdqu 64(%rax), %xmm10
    movdqu 80(%rax), %xmm11
    movdqu 96(%rax), %xmm12
    movdqu 112(%rax), %xmm13
    movdqu 128(%rax), %xmm14
    movdqu 144(%rax), %xmm15
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret

abi_call_abandon:
    jmp .Lreturn_to_host

    .bss
    .p2align 4
host_xmm:     .space 160
current_call: .space 8
entry:        .space 8
host_rsp:     .space 8
rsp_at_call:  .space 8
rsp_after:    .space 8
rax_after:    .space 8
host_mxcsr:   .space 4
mxcsr_after:  .space 4
