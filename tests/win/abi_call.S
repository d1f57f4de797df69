/*
 * abi_call: calls a driver entry the way a host does and records what the
 * entry did to the machine state, so that the calling conventions can be
 * checked from C++.  C++ cannot do this itself: it can neither set EAX, EDX,
 * ECX and the four preserved registers at the call nor see how far ESP moved.
 *
 *   void abi_call(struct AbiCall *call);   (cdecl)
 *
 * The thunk
 *  - clears the x87 exception flags and loads the call's control word,
 *  - pushes the call's argument words, the first nearest the return address,
 *  - loads EAX, EDX, ECX and the canaries for EBX, ESI, EDI, EBP, and calls,
 *  - records ESP's change (the bytes the entry removed), EAX and the four
 *    preserved registers,
 *  - executes fwait, where an unmasked x87 exception the entry left pending
 *    is raised rather than in the host's next floating-point instruction,
 *  - records the x87 environment (control, status and tag words) and ST(0)
 *    as 80 bits when the x87 stack is not empty,
 *  - empties the x87 stack, gives the host back its control word, stack and
 *    registers, and returns.
 *
 * abi_call_abandon is where the test's exception handler resumes when the
 * x87 faults inside the entry or at the fwait: such a call cannot go on (a
 * faulting x87 instruction has done nothing), so the thunk records only the
 * x87 environment (what the entry had pushed before the fault), gives the
 * host its state back and returns at once.
 *
 * The layout of struct AbiCall is checked by static_assert in abi_x86.cpp.
 * One call at a time: the thunk keeps its bookkeeping in static storage,
 * because no register survives the entry in a trustworthy state.
 */

#define CALL_ENTRY        0
#define CALL_EAX          4
#define CALL_EDX          8
#define CALL_ECX         12
#define CALL_EBX         16
#define CALL_ESI         20
#define CALL_EDI         24
#define CALL_EBP         28
#define CALL_ARGS        32
#define CALL_ARG_COUNT   36
#define CALL_CONTROL     40
#define CALL_REMOVED     44
#define CALL_EAX_AFTER   48
#define CALL_EBX_AFTER   52
#define CALL_ESI_AFTER   56
#define CALL_EDI_AFTER   60
#define CALL_EBP_AFTER   64
#define CALL_ENVIRONMENT 68
#define CALL_ST0         96
#define CALL_HAS_ST0    108

    .text
    .globl _abi_call
    .globl _abi_call_abandon
    .p2align 4
_abi_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    fnstcw (%esp)                       /* the host's control word */
    movl 24(%esp), %eax                 /* call */
    movl %eax, current_call
    movl %esp, host_esp

    movl CALL_ENTRY(%eax), %ecx
    movl %ecx, entry
    fnclex
    fldcw CALL_CONTROL(%eax)

    movl CALL_ARGS(%eax), %esi
    movl CALL_ARG_COUNT(%eax), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:
    movl %esp, esp_before_call
    movl CALL_EDX(%eax), %edx
    movl CALL_ECX(%eax), %ecx
    movl CALL_EBX(%eax), %ebx
    movl CALL_ESI(%eax), %esi
    movl CALL_EDI(%eax), %edi
    movl CALL_EBP(%eax), %ebp
    movl CALL_EAX(%eax), %eax
    call *entry

    movl %eax, eax_after
    movl current_call, %eax
    movl %ebx, CALL_EBX_AFTER(%eax)
    movl %esi, CALL_ESI_AFTER(%eax)
    movl %edi, CALL_EDI_AFTER(%eax)
    movl %ebp, CALL_EBP_AFTER(%eax)
    movl eax_after, %ecx
    movl %ecx, CALL_EAX_AFTER(%eax)
    movl %esp, %ecx
    subl esp_before_call, %ecx
    movl %ecx, CALL_REMOVED(%eax)

    fwait

    movl current_call, %ecx
    fnstenv CALL_ENVIRONMENT(%ecx)      /* masks every exception as well */
    fnclex
    movl $0, CALL_HAS_ST0(%ecx)
    fxam
    fnstsw %ax
    andw $0x4500, %ax
    cmpw $0x4100, %ax                   /* C3 and C0 alone: ST(0) is empty */
    je 3f
    fstpt CALL_ST0(%ecx)
    movl $1, CALL_HAS_ST0(%ecx)
3:  fninit                              /* whatever else the entry left */

.Lreturn_to_host:
    movl host_esp, %esp
    fldcw (%esp)
    addl $4, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

_abi_call_abandon:
    movl current_call, %ecx
    fnstenv CALL_ENVIRONMENT(%ecx)
    fninit
    jmp .Lreturn_to_host

    .bss
    .p2align 2
current_call:    .space 4
entry:           .space 4
host_esp:        .space 4
esp_before_call: .space 4
eax_after:       .space 4
