; PITRATE.COM: prints the BIOS tick count (0040:006C), the timer's current
; divisor as the largest count that channel 0 shows over two BIOS ticks
; (mode 3 counts down from the divisor) and the interrupt controllers' masks:
; "ticks 1234 divisor 65535 masks B8 9F".
; For the DOSBox tests: before and after a program, it tells whether the BIOS
; clock moved on, whether the timer is back at its BIOS rate and whether the
; masks are as they were.
bits 16
cpu 386
org 0x100

	push word 0x40
	pop es
	mov ebx, [es:0x6C]
	mov [ticks], ebx
	xor si, si			; largest count seen
	add ebx, 2
.sample:
	cli
	xor al, al			; latch channel 0
	out 0x43, al
	in al, 0x40
	mov ah, al
	in al, 0x40
	xchg al, ah
	sti
	cmp ax, si
	jbe .next
	mov si, ax
.next:	cmp [es:0x6C], ebx
	jb .sample

	mov dx, msg_ticks
	call puts
	mov eax, [ticks]
	call putnum
	mov dx, msg_div
	call puts
	movzx eax, si
	call putnum
	mov dx, msg_masks
	call puts
	in al, 0x21
	call puthex
	mov dl, ' '
	mov ah, 0x02
	int 0x21
	in al, 0xA1
	call puthex
	mov dx, msg_nl
	call puts
	mov ax, 0x4C00
	int 0x21

puts:	mov ah, 0x09
	int 0x21
	ret

; eax: written in decimal
putnum:	mov di, numbuf + 11
	mov byte [di], '$'
	mov ecx, 10
.digit:	xor edx, edx
	div ecx
	add dl, '0'
	dec di
	mov [di], dl
	test eax, eax
	jnz .digit
	mov dx, di
	jmp puts

; al: two hex digits
puthex:	push ax
	shr al, 4
	call .digit
	pop ax
	and al, 15
.digit:	add al, '0'
	cmp al, '9'
	jbe .put
	add al, 'A' - '9' - 1
.put:	mov dl, al
	mov ah, 0x02
	int 0x21
	ret

msg_masks:	db ' masks $'
msg_ticks:	db 'ticks $'
msg_div:	db ' divisor $'
msg_nl:		db 13, 10, '$'
ticks:		dd 0
numbuf:		times 12 db 0
