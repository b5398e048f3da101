; The real-mode half of the DOS extender: an MZ program that takes extended
; memory through XMS, loads the 32-bit image appended to its own .EXE file,
; enters protected mode and afterwards carries every switch between the two
; modes: real-mode calls made by the program, hardware interrupts arriving
; in real mode that the program handles in protected mode, and the final exit.
; nasm -f bin; the 32-bit image (dos/pmode.asm and the program) is appended.
bits 16
cpu 486

%include "ctl.inc"

RMSTACK_SIZE	equ 8192
TB_SIZE		equ 0x8000
STACK_BYTES	equ 256*1024		; protected-mode stack below the top of memory
HEAP_MIN	equ 1024*1024
IMAGE_MAGIC	equ 0x3158434D		; "MCX1"

section hdr start=0
	db 'MZ'
	dw 0			; the file is padded to whole pages
	dw file_pages
	dw 0			; no relocations
	dw 2			; header paragraphs
	dw extra_paras		; memory beyond the load module, min and max
	dw extra_paras
	dw 0			; SS relative to the load segment
	dw rmstack_top		; SP
	dw 0
	dw start		; IP
	dw 0			; CS
	dw 0x1C
	dw 0
	times 32-($-$$) db 0

section text follows=hdr vstart=0

; ---------------------------------------------------------------- start-up
start:
	mov ax, cs
	mov ds, ax
	mov bx, es		; PSP
	mov es, ax
	cld
	mov di, bss_start
	mov cx, bss_end - bss_start
	xor al, al
	rep stosb
	mov ax, cs
	mov [ctl + CTL.psp_seg], bx
	mov [ctl + CTL.stub_seg], ax
	mov [rmcall16.seg], ax
	mov [pmret16.seg], ax
	mov [ctl + CTL.exit_fn + 2], ax
	mov word [ctl + CTL.exit_fn], rm_exit

	; Already in protected mode (EMM386, a Windows DOS box) we cannot
	; take the machine: say so and leave.
	smsw ax
	test al, 1
	jz .real
	mov dx, msg_v86
	jmp fail
.real:
	; The program is built for a 486 with its FPU: a 386 cannot toggle the
	; alignment-check flag, and without an FPU the status word stays unset.
	pushfd
	pop eax
	mov ecx, eax
	xor eax, 0x40000
	push eax
	popfd
	pushfd
	pop eax
	push ecx
	popfd
	xor eax, ecx
	test eax, 0x40000
	jnz .is486
	mov dx, msg_cpu
	jmp fail
.is486:
	fninit
	mov word [fpu_status], 0x5A5A
	fnstsw [fpu_status]
	cmp word [fpu_status], 0
	je .fpu
	mov dx, msg_fpu
	jmp fail
.fpu:
	; the .EXE's own path follows the environment's strings
	mov es, [ctl + CTL.psp_seg]
	mov ax, [es:0x2C]
	mov [ctl + CTL.env_seg], ax
	mov es, ax
	xor di, di
.scan:	cmp word [es:di], 0
	je .found
	inc di
	jmp .scan
.found:	lea dx, [di + 4]
	push ds
	push es
	pop ds
	mov ax, 0x3D00
	int 0x21
	pop ds
	jc .noimage
	mov [fhandle], ax
	call seek_image
	jc .noimage
	mov ah, 0x3F
	mov bx, [fhandle]
	mov cx, 16
	mov dx, tb
	int 0x21
	jc .noimage
	cmp ax, 16
	jne .noimage
	cmp dword [tb], IMAGE_MAGIC
	jne .noimage
	mov eax, [tb + 4]
	mov [entry_fp], eax
	mov eax, [tb + 8]
	mov [image_bytes], eax
	mov eax, [tb + 12]		; end of the image's memory
	add eax, STACK_BYTES + HEAP_MIN + 4096 + 1023
	shr eax, 10
	mov [need_kb], eax

	; XMS: driver, A20, the largest free block, locked
	mov ax, 0x4300
	int 0x2F
	cmp al, 0x80
	je .xms
	mov dx, msg_noxms
	jmp fail
.noimage:
	mov dx, msg_image
	jmp fail
.xms:	mov ax, 0x4310
	int 0x2F
	mov [xms_entry], bx
	mov [xms_entry + 2], es
	mov ah, 0x03
	call far [xms_entry]
	test ax, ax
	jnz .a20
	mov dx, msg_a20
	jmp fail
.a20:	mov byte [a20_on], 1
	mov ah, 0x08
	call far [xms_entry]
	movzx eax, ax
	cmp eax, [need_kb]
	jb .nomem
	mov [ctl + CTL.xms_kb], eax
	mov dx, ax
	mov ah, 0x09
	call far [xms_entry]
	test ax, ax
	jz .nomem
	mov [xms_handle], dx
	mov byte [xms_alloc], 1
	mov ah, 0x0C
	mov dx, [xms_handle]
	call far [xms_entry]
	test ax, ax
	jnz .locked
.nomem:	mov dx, msg_nomem
	jmp fail
.locked:
	mov byte [xms_locked], 1
	shl edx, 16
	mov dx, bx			; physical address of the block
	mov eax, edx
	add eax, 4095
	and eax, ~4095
	mov [ctl + CTL.base], eax
	sub eax, edx
	mov [align_off], eax
	mov ecx, [ctl + CTL.xms_kb]
	shl ecx, 10
	sub ecx, eax
	and ecx, ~4095
	mov [ctl + CTL.mem_size], ecx

	; the image, through the transfer buffer into extended memory
	call seek_image
	jc .badread
	xor ebp, ebp			; bytes moved
.load:	mov ecx, [image_bytes]
	sub ecx, ebp
	jz .loaded
	cmp ecx, TB_SIZE
	jbe .chunk
	mov ecx, TB_SIZE
.chunk:	mov ah, 0x3F
	mov bx, [fhandle]
	mov dx, tb
	push ecx
	int 0x21
	pop ecx
	jc .badread
	cmp ax, cx
	jne .badread
	inc ecx
	and ecx, ~1			; XMS moves even lengths
	mov [xmove.len], ecx
	mov word [xmove.src_h], 0
	mov word [xmove.src], tb
	mov [xmove.src + 2], ds
	mov ax, [xms_handle]
	mov [xmove.dst_h], ax
	mov eax, [align_off]
	add eax, ebp
	mov [xmove.dst], eax
	mov si, xmove
	mov ah, 0x0B
	call far [xms_entry]
	test ax, ax
	jz .badread
	add ebp, ecx
	cmp ebp, [image_bytes]
	jb .load
.loaded:
	mov ah, 0x3E
	mov bx, [fhandle]
	int 0x21
	jmp .setup
.badread:
	mov dx, msg_image
	jmp fail

.setup:
	; the state that every exit gives back
	mov ah, 0x0F
	int 0x10
	and al, 0x7F
	mov [ctl + CTL.start_mode], al
	in al, 0x21
	mov [ctl + CTL.pic1_mask], al
	in al, 0xA1
	mov [ctl + CTL.pic2_mask], al

	; descriptors and tables
	movzx eax, word [ctl + CTL.stub_seg]
	shl eax, 4
	mov [ctl + CTL.stub_lin], eax
	lea ebx, [eax + gdt]
	mov [gdtr + 2], ebx
	mov [ctl + CTL.gdt_lin], ebx
	lea ebx, [eax + idt]
	mov [ctl + CTL.idt_lin], ebx
	mov [ctl + CTL.idtr + 2], ebx
	mov word [ctl + CTL.idtr], 256*8 - 1
	mov di, gdt + CODE16
	call set_base
	mov di, gdt + DATA16
	call set_base
	mov eax, [ctl + CTL.base]
	mov di, gdt + CODE32
	call set_base
	mov di, gdt + DATA32
	call set_base

	mov word [ctl + CTL.rmcall16], rmcall16
	mov word [ctl + CTL.rmcall16_sel], CODE16
	mov word [ctl + CTL.pmret16], pmret16
	mov word [ctl + CTL.pmret16_sel], CODE16
	mov word [ctl + CTL.pm_back_sel], CODE32
	mov word [ctl + CTL.pm_irq_sel], CODE32
	mov ax, [ctl + CTL.stub_seg]
	mov [ctl + CTL.rm_ss], ax
	mov word [ctl + CTL.rm_sp], rmstack_top
	mov word [ctl + CTL.tb_off], tb
	mov dword [ctl + CTL.tb_size], TB_SIZE

	; real-mode vectors: hardware interrupts and the user tick may have to
	; reach protected-mode handlers; break keys and critical errors must
	; not end the program behind the extender's back
	mov si, hooks
.hook:	lodsw
	cmp ax, 0xFFFF
	je .hooked
	mov bx, ax			; vector
	lodsw
	mov dx, ax			; handler
	push bx
	mov ah, 0x35
	mov al, bl
	push es
	int 0x21
	mov di, bx
	mov cx, es
	pop es
	pop bx
	shl bx, 2
	mov [ctl + CTL.orig_ivt + bx], di
	mov [ctl + CTL.orig_ivt + bx + 2], cx
	shr bx, 2
	mov byte [ctl + CTL.hooked + bx], 1
	mov ah, 0x25
	mov al, bl
	int 0x21
	jmp .hook
.hooked:
	mov byte [vectors_hooked], 1

	; into protected mode, on the program's stack, at the image's entry
	cli
	o32 lgdt [gdtr]
	mov eax, cr0
	or al, 1
	mov cr0, eax
	jmp CODE16:.pm16
.pm16:	push dword 2		; real-mode code may leave NT or IOPL set
	popfd
	mov ax, DATA16
	mov fs, ax
	mov ax, DATA32
	mov ds, ax
	mov es, ax
	mov ss, ax
	mov esp, [fs:ctl + CTL.mem_size]
	mov ebx, [fs:ctl + CTL.stub_lin]
	add ebx, ctl
	sub ebx, [fs:ctl + CTL.base]	; the control block, as the program sees it
	xor ax, ax
	mov gs, ax
	jmp far dword [fs:entry_fp]

; eax = base: sets the base of the descriptor at ds:di
set_base:
	mov [di + 2], ax
	ror eax, 16
	mov [di + 4], al
	mov [di + 7], ah
	ror eax, 16
	ret

seek_image:
	mov ax, 0x4200
	mov bx, [fhandle]
	xor cx, cx
	mov dx, image_offset
	int 0x21
	ret

; dx = message; ends with errorlevel 2
fail:	mov ah, 0x09
	int 0x21
	call xms_release
	mov ax, 0x4C02
	int 0x21

xms_release:
	cmp byte [xms_locked], 0
	je .a
	mov ah, 0x0D
	mov dx, [xms_handle]
	call far [xms_entry]
	mov byte [xms_locked], 0
.a:	cmp byte [xms_alloc], 0
	je .b
	mov ah, 0x0A
	mov dx, [xms_handle]
	call far [xms_entry]
	mov byte [xms_alloc], 0
.b:	cmp byte [a20_on], 0
	je .c
	mov ah, 0x04
	call far [xms_entry]
	mov byte [a20_on], 0
.c:	ret

; From 32-bit code back to real mode: 16-bit segments loaded, protection
; off, then a far jump to .rm whose segment (.seg, a label of the routine
; that uses this) start-up fills in with the stub's; DS and the real-mode
; interrupt table follow.
%macro LEAVE_PM 0
	mov ax, DATA16
	mov ds, ax
	mov es, ax
	mov fs, ax
	mov gs, ax
	mov ss, ax
	mov eax, cr0
	and al, 0xFE
	mov cr0, eax
	db 0xEA
	dw .rm
.seg:
	dw 0
.rm:	mov ax, cs
	mov ds, ax
	o32 lidt [rm_idtr]
%endmacro

; ------------------------------------------------- a real-mode call for PM
; Entered from 32-bit code by a far jump, interrupts off; the register block
; is at rm_ss:rm_sp - RMFRAME: the DPMI structure (50 bytes), the target
; segment:offset (dword at 50) and the kind (byte at 54: 0 interrupt, 1 far
; call). Returns to pm_back with ESP = pm_esp.
rmcall16:
	LEAVE_PM
	mov ss, [ctl + CTL.rm_ss]
	xor esp, esp
	mov sp, [ctl + CTL.rm_sp]
	sub sp, RMFRAME
	mov bp, sp
	cmp byte [bp + 54], 0
	jne .far
	push word [bp + 32]		; flags, for the handler's iret
.far:	push cs
	push word .after
	push dword [bp + 50]
	mov edi, [bp + 0]
	mov esi, [bp + 4]
	mov ebx, [bp + 16]
	mov edx, [bp + 20]
	mov ecx, [bp + 24]
	mov eax, [bp + 28]
	mov es, [bp + 34]
	push word [bp + 36]
	mov ebp, [bp + 8]
	pop ds
	retf
.after:	cli
	push ebp
	mov bp, sp
	mov [bp + 4 + 0], edi
	mov [bp + 4 + 4], esi
	mov [bp + 4 + 16], ebx
	mov [bp + 4 + 20], edx
	mov [bp + 4 + 24], ecx
	mov [bp + 4 + 28], eax
	pushf
	pop word [bp + 4 + 32]
	mov [bp + 4 + 34], es
	mov [bp + 4 + 36], ds
	pop dword [bp + 4 + 8]
	mov ax, cs
	mov ds, ax
	o32 lgdt [gdtr]
	o32 lidt [ctl + CTL.idtr]
	mov eax, cr0
	or al, 1
	mov cr0, eax
	jmp CODE16:.pm16
.pm16:	push dword 2		; real-mode code may leave NT or IOPL set
	popfd
	mov ax, DATA16
	mov fs, ax
	mov ax, DATA32
	mov ds, ax
	mov es, ax
	mov ss, ax
	mov esp, [fs:ctl + CTL.pm_esp]
	jmp far dword [fs:ctl + CTL.pm_back]

; ------------------------------------ real-mode interrupts for PM handlers
; A hooked vector whose protected-mode handler is the program's switches to
; protected mode and runs it there; otherwise the original vector runs.
%macro RMSTUB 1
rms_ %+ %1:
	cmp byte [cs:ctl + CTL.pm_hooked + %1], 0
	jne .pm
	jmp far [cs:ctl + CTL.orig_ivt + %1*4]
.pm:	push word %1
	jmp rm_to_pm
%endmacro

%assign v 0x08
%rep 8
RMSTUB v
%assign v v+1
%endrep
RMSTUB 0x1C
%assign v 0x70
%rep 8
RMSTUB v
%assign v v+1
%endrep

rm_to_pm:
	pushad
	push ds
	push es
	push fs
	push gs
	mov ax, cs
	mov ds, ax
	push word [ctl + CTL.rm_ss]
	push word [ctl + CTL.rm_sp]
	mov bp, sp
	movzx ebx, word [bp + 44]	; the vector
	mov cx, ss			; ECX: where this frame is, for the way back
	shl ecx, 16
	mov cx, sp
	; Real-mode calls that the handler makes run below us on our own stack.
	; Interrupted on another stack (DOS's own, inside a DOS call), they go
	; on ours below the call in progress, so as not to overrun that one.
	mov ax, ss
	cmp ax, [ctl + CTL.stub_seg]
	jne .foreign
	mov [ctl + CTL.rm_ss], ss
	mov [ctl + CTL.rm_sp], sp
	jmp .enter
.foreign:
	sub word [ctl + CTL.rm_sp], RMFRAME + 256
	mov ax, [ctl + CTL.stub_seg]
	mov [ctl + CTL.rm_ss], ax
.enter:	o32 lgdt [gdtr]
	o32 lidt [ctl + CTL.idtr]
	mov eax, cr0
	or al, 1
	mov cr0, eax
	jmp CODE16:.pm16
.pm16:	push dword 2		; real-mode code may leave NT or IOPL set
	popfd
	mov ax, DATA16
	mov fs, ax
	mov ax, DATA32
	mov ds, ax
	mov es, ax
	mov ss, ax
	mov esp, [fs:ctl + CTL.pm_esp]
	mov eax, ebx
	jmp far dword [fs:ctl + CTL.pm_irq]

; Entered from 32-bit code when the handler has returned, interrupts off,
; with ECX as rm_to_pm passed it.
pmret16:
	LEAVE_PM
	mov eax, ecx
	shr eax, 16
	mov ss, ax
	xor esp, esp
	mov sp, cx
	pop word [ctl + CTL.rm_sp]
	pop word [ctl + CTL.rm_ss]
	pop gs
	pop fs
	pop es
	pop ds
	popad
	add sp, 2
	iret

; Ctrl+Break (BIOS) and Ctrl+C (DOS): noted, taken as SIGINT in protected mode
rm_break:
	mov byte [cs:ctl + CTL.break_flag], 1
	iret

; DOS critical error: fail the call, so the program sees an error code
rm_criterr:
	mov al, 3
	iret

; -------------------------------------------------------------------- exit
; Far-called in real mode with AL = exit status: gives the machine back as
; it was found and ends the program.
rm_exit:
	cli
	mov bx, cs
	mov ds, bx
	mov [exit_status], al
	cmp byte [ctl + CTL.reset_pit], 0
	je .pit
	mov al, 0x36
	out 0x43, al
	xor al, al
	out 0x40, al
	out 0x40, al
.pit:	mov si, hooks
.unhook:
	lodsw
	cmp ax, 0xFFFF
	je .unhooked
	mov bx, ax
	lodsw
	shl bx, 2
	mov dx, [ctl + CTL.orig_ivt + bx]
	mov cx, [ctl + CTL.orig_ivt + bx + 2]
	shr bx, 2
	mov ah, 0x25
	mov al, bl
	push ds
	mov ds, cx
	int 0x21
	pop ds
	jmp .unhook
.unhooked:
	; interrupts left in service by a handler that never returned
	mov cx, 8
.eoi2:	mov al, 0x0B
	out 0xA0, al
	in al, 0xA0
	test al, al
	jz .eoi1
	mov al, 0x20
	out 0xA0, al
	loop .eoi2
.eoi1:	mov cx, 8
.eoi1l:	mov al, 0x0B
	out 0x20, al
	in al, 0x20
	test al, al
	jz .eoid
	mov al, 0x20
	out 0x20, al
	loop .eoi1l
.eoid:	mov al, 0x0A
	out 0x20, al
	out 0xA0, al
	mov al, [ctl + CTL.pic1_mask]
	out 0x21, al
	mov al, [ctl + CTL.pic2_mask]
	out 0xA1, al
	sti
	mov ah, 0x0F
	int 0x10
	and al, 0x7F
	cmp al, [ctl + CTL.start_mode]
	je .video
	xor ah, ah
	mov al, [ctl + CTL.start_mode]
	int 0x10
.video:	call xms_release
	mov ah, 0x4C
	mov al, [exit_status]
	int 0x21

; ---------------------------------------------------------------- data
align 4
gdt:	dq 0
	dw 0xFFFF, 0			; CODE32: 4 GiB from the program's base
	db 0, 0x9A, 0xCF, 0
	dw 0xFFFF, 0			; DATA32
	db 0, 0x92, 0xCF, 0
	dw 0xFFFF, 0			; CODE16: the stub's segment
	db 0, 0x9A, 0x00, 0
	dw 0xFFFF, 0			; DATA16
	db 0, 0x92, 0x00, 0
	dq 0				; 0x28, 0x30: thread pointer segments
	dq 0
	dq 0
gdt_end:

align 4
gdtr:	dw gdt_end - gdt - 1
	dd 0
align 4
rm_idtr:
	dw 0x3FF
	dd 0
align 4
entry_fp:
	dd 0
	dw CODE32
align 4
xms_entry:	dd 0
need_kb:	dd 0
image_bytes:	dd 0
align_off:	dd 0
xmove:
.len:	dd 0
.src_h:	dw 0
.src:	dd 0
.dst_h:	dw 0
.dst:	dd 0
xms_handle:	dw 0
fhandle:	dw 0
xms_alloc:	db 0
xms_locked:	db 0
a20_on:		db 0
vectors_hooked:	db 0
exit_status:	db 0
align 2
fpu_status:	dw 0

; vector, real-mode handler
align 2
hooks:
%assign v 0x08
%rep 8
	dw v, rms_ %+ v
%assign v v+1
%endrep
	dw 0x1C, rms_0x1C
%assign v 0x70
%rep 8
	dw v, rms_ %+ v
%assign v v+1
%endrep
	dw 0x1B, rm_break
	dw 0x23, rm_break
	dw 0x24, rm_criterr
	dw 0xFFFF

msg_v86:	db 'MARLCRES: the processor is already in protected or virtual-8086 mode', 13, 10
		db '(EMM386, QEMM or a Windows DOS box); start it from plain DOS.', 13, 10, '$'
msg_cpu:	db 'MARLCRES: needs a 486 or better.', 13, 10, '$'
msg_fpu:	db 'MARLCRES: needs a floating-point unit (a 486DX or better).', 13, 10, '$'
msg_noxms:	db 'MARLCRES: no XMS driver (HIMEM.SYS) is loaded.', 13, 10, '$'
msg_a20:	db 'MARLCRES: cannot enable the A20 line.', 13, 10, '$'
msg_nomem:	db 'MARLCRES: not enough free extended memory.', 13, 10, '$'
msg_image:	db 'MARLCRES: cannot read the program image from the .EXE file.', 13, 10, '$'

	times (512 - ((32 + ($ - $$)) % 512)) % 512 db 0
text_size	equ $ - $$

image_offset	equ 32 + text_size
file_pages	equ (32 + text_size) / 512

absolute text_size
bss_start:
ctl:		resb CTL_size
alignb 16
idt:		resb 256*8
rmstack:	resb RMSTACK_SIZE
rmstack_top:
tb:		resb TB_SIZE
bss_end:
bss_bytes	equ bss_end - bss_start

extra_paras	equ (bss_bytes + 15) / 16
