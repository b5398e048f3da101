// dos_keyboard: our own keyboard interrupt handler: scan codes from port 0x60
// become key codes, held-key state and a ring of presses read by the main line.
#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>

#include "dos_hw.h"
#include "pchw.h"
#include "platform.h"

enum {
	KB_DATA = 0x60,
	PIC_CMD = 0x20,
	PIC_EOI = 0x20,
	INT_KEYBOARD = 9,
};

// Set-1 make codes 0x00-0x7F to key codes.
// clang-format off
static const int scancode_table[128] = {
	0, 27, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 45, 61, 8, 9,
	113, 119, 101, 114, 116, 121, 117, 105, 111, 112, 91, 93, 10, 2, 97, 115,
	100, 102, 103, 104, 106, 107, 108, 59, 39, 96, 4, 92, 122, 120, 99, 118,
	98, 110, 109, 44, 46, 47, 5, 42, 0, 32, 18, 6, 7, 8, 9, 10,
	11, 12, 13, 14, 15, 19, 20, 51, 52, 53, 41, 48, 49, 50, 40, 45,
	46, 47, 44, 38, 21, 0, 0, 16, 17, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

// The handler changes these between any two instructions of the main line.
// Each is one aligned byte or word; relaxed atomics are plain moves, and the
// ring's write index is published with release so that a reader that sees it
// also sees the code stored before it.
static struct {
	std::atomic<unsigned char> keystate[256];
	std::atomic<int> num_pressed;
	std::atomic<int> keybuf_rd;
	std::atomic<int> keybuf_wr;
	int keybuf_size;
	std::atomic<int> *keybuf;
	std::atomic<int> last_key;
	pc_farptr prev_kb_handler;
	bool exit_registered;
} kb;

static constexpr std::memory_order rlx = std::memory_order_relaxed;

static void kb_handler()
{
	int byte = pc_inb(KB_DATA);
	bool press = byte < 0x80;
	int code = scancode_table[byte & 0x7F];

	if(press) {
		if(kb.keystate[code].load(rlx) == 0)
			kb.num_pressed.fetch_add(1, rlx);
	} else if(kb.keystate[code].load(rlx) == 1 && kb.num_pressed.load(rlx) > 0) {
		kb.num_pressed.fetch_sub(1, rlx);
	}

	if(press) {
		kb.last_key.store(code, rlx);
		int n = kb.keybuf_size;
		if(n > 0) {
			int wr = kb.keybuf_wr.load(rlx);
			kb.keybuf[wr].store(code, rlx);
			wr = (wr + 1) % n;
			kb.keybuf_wr.store(wr, std::memory_order_release);
			int rd = kb.keybuf_rd.load(rlx);
			if(wr == rd) // full: drop the oldest unread press
				kb.keybuf_rd.store((rd + 1) % n, rlx);
		}
	}
	kb.keystate[code].store(press ? 1 : 0, rlx);

	pc_outb(PIC_CMD, PIC_EOI);
}

// Gives INT 9 back to the system; the ring stays.
static void unhook_keyboard()
{
	if(pc_farptr_null(kb.prev_kb_handler))
		return;
	pc_cli();
	pc_setvect(INT_KEYBOARD, kb.prev_kb_handler);
	kb.prev_kb_handler = pc_farptr{0, 0};
	pc_sti();
}

static void free_ring()
{
	free(kb.keybuf);
	kb.keybuf = nullptr;
	kb.keybuf_size = 0;
	kb.last_key.store(-1, rlx);
}

int kb_init(int bufsize)
{
	if(!pc_farptr_null(kb.prev_kb_handler)) {
		fprintf(stderr, "keyboard driver already initialized!\n");
		return 0;
	}
	free_ring(); // one left behind by cleanup_keyboard
	// A negative length would make a huge allocation; it means no ring.
	kb.keybuf_size = bufsize > 0 ? bufsize : 0;
	if(kb.keybuf_size) {
		void *mem = malloc((size_t)kb.keybuf_size * sizeof *kb.keybuf);
		if(!mem) {
			fprintf(stderr, "failed to allocate input buffer, continuing without\n");
			kb.keybuf_size = 0;
		} else {
			kb.keybuf = static_cast<std::atomic<int> *>(mem);
			for(int i = 0; i < kb.keybuf_size; i++)
				new(&kb.keybuf[i]) std::atomic<int>(0);
		}
	}
	kb.keybuf_wr.store(0, rlx);
	kb.keybuf_rd.store(0, rlx);
	kb.last_key.store(-1, rlx);
	for(auto &k : kb.keystate)
		k.store(0, rlx);
	kb.num_pressed.store(0, rlx);

	pc_cli();
	kb.prev_kb_handler = pc_getvect(INT_KEYBOARD);
	pc_setvect(INT_KEYBOARD, pc_isr_address(kb_handler));
	pc_sti();

	// The fatal-signal exit skips kb_shutdown; the handler must not outlive us.
	if(!kb.exit_registered) {
		kb.exit_registered = true;
		pc_atexit(cleanup_keyboard);
	}
	return 0;
}

void kb_shutdown()
{
	if(pc_farptr_null(kb.prev_kb_handler))
		return;
	unhook_keyboard();
	// The handler can no longer run, so the ring is ours alone.
	free_ring();
}

// At exit, and from the fatal-signal exit, which may have interrupted the
// allocator: the ring is left to go with the program instead of freed.
void cleanup_keyboard()
{
	unhook_keyboard();
}

int kb_getkey()
{
	if(kb.keybuf_size > 0) {
		int rd = kb.keybuf_rd.load(rlx);
		if(rd == kb.keybuf_wr.load(std::memory_order_acquire))
			return -1;
		int code = kb.keybuf[rd].load(rlx);
		kb.keybuf_rd.store((rd + 1) % kb.keybuf_size, rlx);
		return code;
	}
	// One exchange, so a press landing between the read and the reset is kept.
	return kb.last_key.exchange(-1, rlx);
}

int kb_isdown(int key)
{
	if(key == -1)
		return kb.num_pressed.load(rlx);
	if(key < 0 || key > 255)
		return 0;
	return kb.keystate[key].load(rlx);
}

void kb_putback(int key)
{
	int n = kb.keybuf_size;
	if(n > 0) {
		int wr = kb.keybuf_wr.load(rlx);
		int r = kb.keybuf_rd.load(rlx) - 1;
		if(r < 0)
			r += n;
		if(r == wr) // full: the put-back code replaces the oldest unread press
			r = (wr + 1) % n;
		kb.keybuf[r].store(key, rlx);
		kb.keybuf_rd.store(r, rlx);
		return;
	}
	kb.last_key.store(key, rlx);
}

void kb_wait()
{
	int key;
	while((key = kb_getkey()) == -1)
		pc_halt();
	kb_putback(key);
}
