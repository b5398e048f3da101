// dossys: the C library's system calls, served by DOS and the extender.
#ifndef DOSSYS_H_
#define DOSSYS_H_

#include <stdint.h>

/* The heap: program addresses lo to hi, for the break and anonymous mappings. */
void sys_mem_init(uint32_t lo, uint32_t hi);

/* What the program writes to the console is kept from its latest video mode
   switch on: left in graphics mode at exit, the program would take its last
   messages with it when the extender puts text mode back, so they are
   written again then. */
void sys_console_mode_switched();
void sys_console_replay();

/* One Linux i386 system call; the result or -errno. */
extern "C" long ext_syscall(long nr, long a, long b, long c, long d, long e, long f);

#endif
