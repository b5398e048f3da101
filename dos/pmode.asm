; The protected-mode half of the DOS extender, linked into the 32-bit image:
; the image header the stub reads, the start-up, the interrupt descriptor
; table's entry code, the switches into the stub for real-mode work, and the
; system-call entry that serves the C library.
bits 32
cpu 486

%include "ctl.inc"

extern ext_init, ext_exception, ext_reflect, ext_syscall
extern ext_ctl, ext_pmvec, ext_isr_fn, ext_chain_pending, ext_chain_target
extern __bss_start, __bss_end, __image_end, _start

global ext_start, ext_rm_switch, ext_idt_entry, ext_reflector, ext_isr_entry
global ext_sys_entry, ext_pm_irq

section .header progbits alloc noexec nowrite align=4
	dd 0x3158434D		; "MCX1"
	dd ext_start
	dd __image_end		; bytes the stub loads
	dd __bss_end		; memory the image needs

section .note.GNU-stack noalloc noexec nowrite progbits

section .text

; From the stub: interrupts off, DS = ES = SS = DATA32, ESP = top of memory,
; EBX = the control block.
ext_start:
	cld
	mov edi, __bss_start
	mov ecx, __bss_end
	sub ecx, edi
	xor eax, eax
	rep stosb
	mov [ext_ctl], ebx
	xor eax, eax
	mov fs, ax
	mov gs, ax
	fninit
	; ext_init builds the tables and, in the top 8 KiB, the start-up block
	; of the C library (argc, argv, environment, auxiliary vector)
	sub esp, 8192
	call ext_init
	mov esp, eax
	sti
	jmp _start

; void ext_rm_switch(): runs the real-mode call whose register block the
; caller has put on the real-mode stack; interrupts must be off.
ext_rm_switch:
	push ebp
	push ebx
	push esi
	push edi
	push gs
	mov eax, [ext_ctl]
	push dword [eax + CTL.pm_esp]
	mov [eax + CTL.pm_esp], esp
	mov dword [eax + CTL.pm_back], rm_back
	jmp far [eax + CTL.rmcall16]
rm_back:
	mov eax, [ext_ctl]
	pop dword [eax + CTL.pm_esp]
	pop gs
	xor eax, eax
	mov fs, ax
	pop edi
	pop esi
	pop ebx
	pop ebp
	ret

; From the stub: a real-mode interrupt whose protected-mode handler is the
; program's. EAX = vector, ECX = the stub's frame (kept for the way back),
; interrupts off, ESP = the saved pm_esp, below which the interrupted
; protected-mode code's frame lies (old pm_esp, then GS).
ext_pm_irq:
	mov edx, [esp + 4]
	mov gs, dx
	xor edx, edx
	mov fs, dx
	push ecx
	pushfd
	push cs
	push dword ext_pm_irq.ret
	push dword [ext_pmvec + eax*8 + 4]
	push dword [ext_pmvec + eax*8]
	retf
.ret:	cli
	pop ecx
	mov eax, [ext_ctl]
	jmp far [eax + CTL.pmret16]

; The descriptor table's entries. Vectors 8-15 are both processor exceptions
; and the master interrupt controller's lines as DOS programs them: the
; controller's in-service register tells which one arrived.
%macro EXC 1
idt_ %+ %1:
%if %1 == 8 || (%1 >= 10 && %1 <= 14) || %1 == 17
	push dword %1
%else
	push dword 0
	push dword %1
%endif
	jmp exc_common
%endmacro

%macro SHARED 1
idt_ %+ %1:
%if %1 == 9
	push eax		; a 486 never raises exception 9: always the keyboard
	mov eax, %1
	jmp vec_dispatch
%else
	push eax
	mov al, 0x0B
	out 0x20, al
	in al, 0x20
	test al, 1 << (%1 - 8)
	mov al, 0x0A
	out 0x20, al
	jnz .irq
	pop eax
%if %1 == 15
	iret			; no exception 15: a spurious IRQ 7, which takes no EOI
%else
%if %1 == 8 || (%1 >= 10 && %1 <= 14)
	push dword %1
%else
	push dword 0
	push dword %1
%endif
	jmp exc_common
%endif
.irq:	mov eax, %1
	jmp vec_dispatch
%endif
%endmacro

%macro VEC 1
idt_ %+ %1:
	push eax
	mov eax, %1
	jmp vec_dispatch
%endmacro

%assign v 0
%rep 256
%if v < 8 || (v >= 16 && v < 32)
EXC v
%elif v < 16
SHARED v
%elif v == 0x80
idt_128:
	jmp ext_sys_entry
%else
VEC v
%endif
%assign v v+1
%endrep

; EAX = vector, the interrupted EAX on the stack: on to the vector's handler
; with the stack as the interrupt left it.
vec_dispatch:
	push dword [cs:ext_pmvec + eax*8 + 4]
	push dword [cs:ext_pmvec + eax*8]
	mov eax, [esp + 8]
	retf 4

exc_common:
	pushad
	push ds
	push es
	push fs
	push gs
	mov ax, DATA32
	mov ds, ax
	mov es, ax
	cld
	push esp
	call ext_exception	; does not return
	hlt

; Around a C++ function called from an interrupt entry: every general
; register and DS, ES saved, the program's data segment loaded.
%macro C_ENTRY 0
	pushad
	push ds
	push es
	mov ax, DATA32
	mov ds, ax
	mov es, ax
	cld
%endmacro
%macro C_EXIT 0
	pop es
	pop ds
	popad
%endmacro

; The default handler of every vector: reflects it to real mode with the
; general registers (INT 33h, INT 10h, hardware interrupts).
%macro REFL 1
refl_ %+ %1:
	push dword %1
	jmp refl_common
%endmacro
%assign v 0
%rep 256
REFL v
%assign v v+1
%endrep

refl_common:
	C_ENTRY
	push esp
	call ext_reflect
	add esp, 4
	C_EXIT
	add esp, 4
	iret

; Interrupt entries for the program's handlers (plain functions): every
; register saved, the data segment loaded; a handler that passed the
; interrupt on (ext_chain_pending) leaves through that handler instead.
ISR_SLOTS equ 16
%macro ISR 1
isr_ %+ %1:
	push dword 0
	push dword %1
	jmp isr_common
%endmacro
%assign v 0
%rep ISR_SLOTS
ISR v
%assign v v+1
%endrep

isr_common:
	C_ENTRY
	mov eax, [esp + 40]
	call [ext_isr_fn + eax*4]
	cmp dword [ext_chain_pending], 0
	jne .chain
	C_EXIT
	add esp, 8
	iret
.chain:	mov dword [ext_chain_pending], 0
	mov eax, [ext_chain_target]
	mov [esp + 40], eax
	movzx eax, word [ext_chain_target + 4]
	mov [esp + 44], eax
	C_EXIT
	retf

; INT 80h: the C library's system calls, Linux i386 convention.
ext_sys_entry:
	push ebp
	push edi
	push esi
	push edx
	push ecx
	push ebx
	push eax
	cld
	call ext_syscall
	add esp, 4
	pop ebx
	pop ecx
	pop edx
	pop esi
	pop edi
	pop ebp
	iret

section .rodata
align 4
ext_idt_entry:
%assign v 0
%rep 256
	dd idt_ %+ v
%assign v v+1
%endrep
ext_reflector:
%assign v 0
%rep 256
	dd refl_ %+ v
%assign v v+1
%endrep
ext_isr_entry:
%assign v 0
%rep ISR_SLOTS
	dd isr_ %+ v
%assign v v+1
%endrep
