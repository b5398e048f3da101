; SCREEN.COM: prints the BIOS video mode ("mode 3") and, in a text mode, the
; characters of the screen, one line per row with trailing blanks dropped.
; For the DOSBox tests: run after a program, it shows the mode the program
; left and the messages it printed on the screen.
bits 16
cpu 386
org 0x100

	mov ah, 0x0F
	int 0x10
	and al, 0x7F
	mov [mode], al
	mov [cols], ah
	mov dx, msg_mode
	call puts
	movzx ax, byte [mode]
	call putnum
	mov dx, msg_nl
	call puts
	cmp byte [mode], 3
	ja .done			; graphics: no characters to show
	push word 0xB800
	pop es
	push word 0x40
	pop fs
	movzx cx, byte [fs:0x84]	; rows - 1 (EGA/VGA BIOS)
	inc cx
	xor si, si			; start of the row in video memory
.row:	movzx bx, byte [cols]
.trim:	test bx, bx			; length without trailing blanks
	jz .print
	mov di, bx
	dec di
	shl di, 1
	add di, si
	cmp byte [es:di], ' '
	ja .print
	dec bx
	jmp .trim
.print:	xor di, di
.char:	cmp di, bx
	jae .eol
	push di
	shl di, 1
	add di, si
	mov dl, [es:di]
	pop di
	cmp dl, ' '
	jae .put
	mov dl, '.'
.put:	mov ah, 0x02
	int 0x21
	inc di
	jmp .char
.eol:	mov dx, msg_nl
	call puts
	movzx ax, byte [cols]
	shl ax, 1
	add si, ax
	loop .row
.done:	mov ax, 0x4C00
	int 0x21

puts:	mov ah, 0x09
	int 0x21
	ret

; ax: written in decimal
putnum:	mov di, numbuf + 6
	mov byte [di], '$'
	mov cx, 10
.digit:	xor dx, dx
	div cx
	add dl, '0'
	dec di
	mov [di], dl
	test ax, ax
	jnz .digit
	mov dx, di
	jmp puts

msg_mode:	db 'mode $'
msg_nl:		db 13, 10, '$'
mode:		db 0
cols:		db 0
numbuf:		times 7 db 0
