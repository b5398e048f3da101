// simpc: the simulated PC behind the pchw layer, and its front panel: power-on,
// the timer clock, keyboard and mouse input, and what tests and the screen read.
#ifndef SIMPC_H_
#define SIMPC_H_

#include <stdint.h>
#include <vector>

#include "pchw.h"

/* Power-on state: BIOS handlers on INT 8, 9 and 1Ch, timer divisor 65536, text
   mode, DAC black, mouse driver installed (or not), interrupts enabled. The
   calling thread becomes the processor: every interrupt handler runs on it,
   between two steps of its code (other threads poke it with SIGUSR1). No other
   thread runs: timer interrupts come only from simpc_tick, and time stands
   still except that every read of port 0x3DA advances it by SIMPC_STATUS_READ_NS. */
void simpc_reset(bool mouse_driver = true);

/* Real time from now on, and timer interrupts from the machine's own thread at
   the rate the programmed divisor gives. simpc_reset stops it again. */
void simpc_run_clock();

enum : uint64_t {
	SIMPC_FRAME_NS = 1000000000 / 70,       // the VGA's 70 Hz refresh
	SIMPC_RETRACE_NS = SIMPC_FRAME_NS / 10, // vertical retrace at the start of each
	SIMPC_STATUS_READ_NS = 10000,
};

/* input, usable from any thread; on the processor's thread the handlers run
   before the call returns (unless interrupts are off) */
void simpc_tick();                                      /* one pulse of timer channel 0: IRQ 0 */
void simpc_keyboard_byte(uint8_t byte);                 /* the keyboard sends one byte: IRQ 1 */
void simpc_key(int scancode, bool extended, bool down); /* make or break, 0xE0 first when extended */
void simpc_mouse_move(int dx, int dy);                  /* in the driver's units */
void simpc_mouse_buttons(int mask);
bool simpc_keyboard_busy();           /* bytes sent but not yet taken */
void simpc_fail_next_map();           /* the next DPMI 0800h call fails */
void simpc_advance_time(uint64_t ns); /* while time stands still */

/* inspection */
struct simpc_rmcall {
	int intno, flags, stack_words;
	pc_rmregs regs; /* as the caller passed them */
};
struct simpc_mouse {
	int x, y, buttons, cursor, xmin, xmax, ymin, ymax;
};
pc_farptr simpc_vector(int vec);
pc_farptr simpc_power_on_vector(int vec);
std::vector<uint8_t> simpc_port_writes(uint16_t port); /* since power-on, in order */
unsigned simpc_pit_divisor();                          /* 1-65536 */
unsigned long simpc_eoi_count();
unsigned long simpc_system_ticks(); /* runs of the BIOS timer handler */
unsigned long simpc_user_ticks();   /* runs of the BIOS user-tick handler */
unsigned long simpc_bios_keys();    /* bytes taken by the BIOS keyboard handler */
unsigned simpc_requests();          /* IRQ lines requested, not yet taken (bit n: IRQ n) */
int simpc_video_mode();
int simpc_mappings(); /* video memory mappings in force */
simpc_rmcall simpc_last_rm_call();
simpc_mouse simpc_mouse_state();
uint64_t simpc_time_ns();
bool simpc_interrupts_enabled();
/* the picture: the 64000 bytes of video memory and the DAC's 6-bit registers */
void simpc_scanout(uint8_t pixels[64000], uint8_t dac[256][3]);

/* called at power-off (program exit), before the clock stops */
void simpc_at_power_off(void (*fn)());

#endif
