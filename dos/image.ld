/* The extender's 32-bit image: linked at offset 0 of the program's segments,
   the stub's header first, loaded bytes up to __image_end, then zeroed memory. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(ext_start)
SECTIONS
{
	. = 0;
	.header : { KEEP(*(.header)) }
	.text ALIGN(16) : {
		*(.text.unlikely .text.unlikely.*)
		*(.text .text.*)
	}
	.init : { KEEP(*(.init)) }
	.fini : { KEEP(*(.fini)) }
	.rodata ALIGN(16) : { *(.rodata .rodata.*) }
	.init_array ALIGN(4) : {
		PROVIDE_HIDDEN(__init_array_start = .);
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
		KEEP(*(.init_array))
		PROVIDE_HIDDEN(__init_array_end = .);
	}
	.fini_array ALIGN(4) : {
		PROVIDE_HIDDEN(__fini_array_start = .);
		KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
		KEEP(*(.fini_array))
		PROVIDE_HIDDEN(__fini_array_end = .);
	}
	.data ALIGN(16) : {
		*(.data .data.*)
		*(.got .got.plt)
	}
	__image_end = .;
	.bss ALIGN(16) (NOLOAD) : {
		__bss_start = .;
		*(.bss .bss.*)
		*(COMMON)
		. = ALIGN(16);
		__bss_end = .;
	}
	/DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) }
}
