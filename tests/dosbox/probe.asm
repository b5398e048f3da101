; PROBE.COM: runs the DOS program named on its command line, with its standard
; output in OUT.TXT and its standard error in ERR.TXT, and then writes to
; RESULT.TXT what the program left behind: its exit code, the video mode, the
; BIOS clock ticks counted while it ran, whether the timer and keyboard
; vectors are back as they were, and the largest count read from timer
; channel 0 (the divisor it runs with, to within a few counts). It ends with
; the program's exit code, so the errorlevel passes through.
;
; While the program runs, every BIOS wait it makes (INT 15h function 86h, a
; real-mode call) is marked on C:\: INWAIT.TXT is written as the wait
; begins and WAITED.TXT once it is over, each file closed at once so that
; the host sees it then (DOSBox hands a file's contents over when it closes).
; Build: nasm -f bin -o PROBE.COM probe.asm
	cpu 386
	org 100h

start:
	; a .COM owns all free memory; keep its own 64 KB segment (the stack is
	; at its top) and give the rest to the program
	mov bx, 1000h
	mov ah, 4ah
	int 21h

	; command tail at 80h: the program's name, then its own arguments
	mov si, 81h
	mov cl, [80h]
	xor ch, ch
	call skip_spaces
	mov di, prog_name
.name:	jcxz .named
	lodsb
	cmp al, ' '
	je .named_back
	cmp al, 0dh
	je .named_back
	stosb
	dec cx
	jmp .name
.named_back:
	dec si
.named:	mov byte [di], 0
	cmp di, prog_name
	je usage
	; the rest, spaces included, is the program's command tail
	mov di, child_tail + 1
	mov [child_tail], cl
	rep movsb
	mov byte [di], 0dh

	mov dx, out_file
	call create
	mov [out_h], ax
	mov dx, err_file
	call create
	mov [err_h], ax
	; keep the console handles, then point 1 and 2 at the files
	mov bx, 1
	mov ah, 45h
	int 21h
	mov [saved_out], ax
	mov bx, 2
	mov ah, 45h
	int 21h
	mov [saved_err], ax
	mov bx, [out_h]
	mov cx, 1
	mov ah, 46h
	int 21h
	mov bx, [err_h]
	mov cx, 2
	mov ah, 46h
	int 21h

	mov di, vectors_before
	call read_vectors
	mov ax, 3515h
	int 21h
	mov [old_int15], bx
	mov [old_int15 + 2], es
	push ds
	pop es
	mov dx, int15_hook
	mov ax, 2515h
	int 21h
	call bios_ticks
	mov [ticks_before], eax

	mov word [exec_block], 0		; the child gets a copy of our environment
	mov word [exec_block + 2], child_tail
	mov [exec_block + 4], cs
	mov word [exec_block + 6], 5ch
	mov [exec_block + 8], cs
	mov word [exec_block + 10], 6ch
	mov [exec_block + 12], cs
	mov dx, prog_name
	mov bx, exec_block
	mov [cs:saved_sp], sp
	mov ax, 4b00h
	int 21h
	; EXEC may return with any register changed but CS and IP
	cli
	mov bx, cs
	mov ss, bx
	mov sp, [cs:saved_sp]
	sti
	mov ds, bx
	mov es, bx
	pushf
	push ds
	lds dx, [old_int15]
	mov ax, 2515h
	int 21h
	pop ds
	popf
	jnc .ran
	mov [exec_error], ax
	jmp .back
.ran:	mov ah, 4dh
	int 21h
	mov [exit_code], ax
.back:
	call bios_ticks
	sub eax, [ticks_before]
	jnc .no_midnight
	add eax, 1800b0h			; the clock went past midnight
.no_midnight:
	mov [ticks_run], eax

	; console handles back, files closed
	mov bx, [saved_out]
	mov cx, 1
	mov ah, 46h
	int 21h
	mov bx, [saved_err]
	mov cx, 2
	mov ah, 46h
	int 21h
	mov bx, [saved_out]
	call close
	mov bx, [saved_err]
	call close
	mov bx, [out_h]
	call close
	mov bx, [err_h]
	call close

	mov ah, 0fh
	int 10h
	mov [video_mode], al

	mov di, vectors_after
	call read_vectors

	call timer_count_max

	mov dx, result_file
	call create
	mov [res_h], ax
	mov di, text
	cmp word [exec_error], 0
	je .report
	mov si, s_exec_error
	movzx eax, word [exec_error]
	call put_line
	jmp .write
.report:
	mov si, s_exit
	movzx eax, byte [exit_code]
	call put_line
	mov si, s_termination
	movzx eax, byte [exit_code + 1]
	call put_line
	mov si, s_mode
	movzx eax, byte [video_mode]
	call put_line
	mov si, s_ticks
	mov eax, [ticks_run]
	call put_line
	mov si, s_timer_vector
	mov eax, [vectors_before]
	cmp eax, [vectors_after]
	call put_same
	mov si, s_kb_vector
	mov eax, [vectors_before + 4]
	cmp eax, [vectors_after + 4]
	call put_same
	mov si, s_count_max
	movzx eax, word [count_max]
	call put_line
	mov si, s_count_ticks
	movzx eax, word [count_ticks]
	call put_line
.write:
	mov cx, di
	sub cx, text
	mov dx, text
	mov bx, [res_h]
	mov ah, 40h
	int 21h
	call close
	mov al, [exit_code]
	cmp word [exec_error], 0
	je .done
	mov al, 255
.done:	mov ah, 4ch
	int 21h

usage:	mov dx, s_usage
	mov ah, 9
	int 21h
	mov ax, 4cffh
	int 21h

; si, cx: command tail; skips spaces
skip_spaces:
	jcxz .out
	cmp byte [si], ' '
	jne .out
	inc si
	dec cx
	jmp skip_spaces
.out:	ret

; dx: name; returns the new file's handle in ax, or ends the probe
create:	xor cx, cx
	mov ah, 3ch
	int 21h
	jc .fail
	ret
.fail:	mov dx, s_cannot_create
	mov ah, 9
	int 21h
	mov ax, 4cfeh
	int 21h

close:	mov ah, 3eh
	int 21h
	ret

; INT 15h: function 86h (wait) marked before and after, the rest passed on.
int15_hook:
	cmp ah, 86h
	je .wait
	jmp far [cs:old_int15]
.wait:	push bp				; the caller's flags back (INT cleared IF)
	mov bp, sp
	push word [bp + 6]
	popf
	pop bp
	push dx
	mov dx, inwait_file
	call mark
	pop dx
	pushf
	call far [cs:old_int15]
	push dx
	mov dx, waited_file
	call mark
	pop dx
	retf 2				; with the wait's own flags

; cs:dx: a file name; creates the file and closes it, changing nothing else
mark:	pushf
	push ax
	push bx
	push cx
	push ds
	push cs
	pop ds
	xor cx, cx
	mov ah, 3ch
	int 21h
	jc .out
	mov bx, ax
	mov ah, 3eh
	int 21h
.out:	pop ds
	pop cx
	pop bx
	pop ax
	popf
	ret

; di: two far pointers, set to the INT 8 (timer) and INT 9 (keyboard) vectors
read_vectors:
	mov ax, 3508h
	int 21h
	mov [di], bx
	mov [di + 2], es
	mov ax, 3509h
	int 21h
	mov [di + 4], bx
	mov [di + 6], es
	push ds
	pop es
	ret

; eax: the BIOS tick count at 0040:006C, read with interrupts off
bios_ticks:
	push es
	push 40h
	pop es
	cli
	mov eax, [es:6ch]
	sti
	pop es
	ret

; Reads channel 0's count over and over until the BIOS clock has ticked three
; times (each tick is one whole count-down), keeping the largest value. A
; clock that does not tick ends the loop after a few million reads.
timer_count_max:
	call bios_ticks
	mov ebx, eax
	mov ecx, 4000000
.next:	cli
	xor al, al
	out 43h, al			; latch channel 0
	in al, 40h
	mov dl, al
	in al, 40h
	mov dh, al
	sti
	cmp dx, [count_max]
	jbe .smaller
	mov [count_max], dx
.smaller:
	call bios_ticks
	cmp eax, ebx
	je .same_tick
	mov ebx, eax
	inc word [count_ticks]
	cmp word [count_ticks], 3
	je .out
.same_tick:
	dec ecx
	jnz .next
.out:	ret

; di: output; si: "name " string, zero-terminated; eax: value. Appends a line.
put_line:
	push eax
	call put_str
	pop eax
	call put_dec
	mov ax, 0a0dh
	stosw
	ret

; as put_line, with "same" or "changed" after the flags of a comparison
put_same:
	pushf
	call put_str
	popf
	mov si, s_same
	je .say
	mov si, s_changed
.say:	call put_str
	mov ax, 0a0dh
	stosw
	ret

put_str:
	lodsb
	test al, al
	jz .out
	stosb
	jmp put_str
.out:	ret

put_dec:
	mov ebx, 10
	xor cx, cx
.div:	xor edx, edx
	div ebx
	push dx
	inc cx
	test eax, eax
	jnz .div
.put:	pop ax
	add al, '0'
	stosb
	loop .put
	ret

out_file	db 'OUT.TXT', 0
err_file	db 'ERR.TXT', 0
result_file	db 'RESULT.TXT', 0
inwait_file	db 'INWAIT.TXT', 0
waited_file	db 'WAITED.TXT', 0
s_usage		db 'usage: PROBE program [arguments]', 13, 10, '$'
s_cannot_create	db 'PROBE: cannot create its files', 13, 10, '$'
s_exec_error	db 'exec-error ', 0
s_exit		db 'exit ', 0
s_termination	db 'termination ', 0
s_mode		db 'mode ', 0
s_ticks		db 'bios-ticks ', 0
s_timer_vector	db 'timer-vector ', 0
s_kb_vector	db 'keyboard-vector ', 0
s_count_max	db 'timer-count-max ', 0
s_count_ticks	db 'timer-count-ticks ', 0
s_same		db 'same', 0
s_changed	db 'changed', 0

old_int15	dd 0
exec_error	dw 0
exit_code	dw 0
count_max	dw 0
count_ticks	dw 0

	section .bss
out_h		resw 1
err_h		resw 1
res_h		resw 1
saved_out	resw 1
saved_err	resw 1
saved_sp	resw 1
video_mode	resb 1
vectors_before	resd 2
vectors_after	resd 2
ticks_before	resd 1
ticks_run	resd 1
exec_block	resw 7
prog_name	resb 128
child_tail	resb 130
text		resb 512
