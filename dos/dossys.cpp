// dossys: the Linux i386 system calls that the C library makes, served by
// DOS: files and the console through INT 21h and the transfer buffer, memory
// from the extended-memory block, the clock from the BIOS tick count, and
// signals through the extender.
#include "dossys.h"

#include <signal.h>
#include <stdint.h>
#include <string.h>

#include "dosx.h"

namespace {

// Linux i386 errno values. The handlers return them negated, as the kernel does, so the numbers
// must stay those the C library knows.
enum {
	E_NOENT = 2,
	E_IO = 5,
	E_BADF = 9,
	E_NOMEM = 12,
	E_ACCES = 13,
	E_EXIST = 17,
	E_INVAL = 22,
	E_MFILE = 24,
	E_NOTTY = 25,
	E_SPIPE = 29,
	E_NOSYS = 38,
	E_NODEV = 19,
};

const uint32_t PAGE = 4096;
// 65,536 KiB in 4 KiB pages makes 16,384 pages, so the bitmap below takes 2,048 bytes.
const uint32_t MAX_PAGES = 65536 * 1024 / PAGE; // 64 MiB, XMS's largest block

// Heap pages: the program's break grows up from heap_lo, anonymous mappings
// are taken from the top down; a bit per page marks it in use.
uint32_t heap_lo, heap_hi, cur_brk;
uint8_t page_used[MAX_PAGES / 8];

// Page 13, for example, is bit 5 of byte 1.
bool used(uint32_t pg) { return page_used[pg >> 3] & (1 << (pg & 7)); }
void mark(uint32_t pg, bool on)
{
	if(on)
		page_used[pg >> 3] |= (uint8_t)(1 << (pg & 7));
	else
		page_used[pg >> 3] &= (uint8_t) ~(1 << (pg & 7));
}
uint32_t page_of(uint32_t addr) { return (addr - heap_lo) / PAGE; }
uint32_t npages() { return (heap_hi - heap_lo) / PAGE; }

// Moves the break and returns the resulting one. A refused request returns the old break instead
// of an error code, which is how the caller sees the failure; asking for 0 is thus a way to read
// it.
long sys_brk(uint32_t want)
{
	if(want < heap_lo || want > heap_hi)
		return cur_brk;
	uint32_t old_end = (cur_brk + PAGE - 1) & ~(PAGE - 1);
	uint32_t new_end = (want + PAGE - 1) & ~(PAGE - 1);
	// All new pages are checked before one is marked, so a refusal leaves the bitmap as it was.
	// From a break at heap_lo, asking for 5,000 bytes more rounds up to 8,192 and takes two pages.
	for(uint32_t a = old_end; a < new_end; a += PAGE)
		if(used(page_of(a)))
			return cur_brk; // a mapping is in the way
	for(uint32_t a = old_end; a < new_end; a += PAGE)
		mark(page_of(a), true);
	for(uint32_t a = new_end; a < old_end; a += PAGE)
		mark(page_of(a), false);
	// Memory given back by an earlier shrink may hold old data, and the program expects fresh
	// break memory to read as zero.
	if(want > cur_brk)
		memset((void *)(uintptr_t)cur_brk, 0, want - cur_brk);
	cur_brk = want;
	return cur_brk;
}

long sys_mmap(uint32_t len, uint32_t flags, int fd)
{
	const uint32_t MAP_FIXED = 0x10, MAP_ANONYMOUS = 0x20;
	if(!(flags & MAP_ANONYMOUS) || fd != -1)
		return -E_NODEV;
	if(flags & MAP_FIXED || len == 0)
		return -E_INVAL;
	uint32_t n = (len + PAGE - 1) / PAGE;
	uint32_t run = 0;
	// The scan runs downward, so when the run reaches n pages, pg is its lowest page and the start
	// of the mapping. A length of 10,000 needs 3 pages; if 7, 6 and 5 are the first free run, the
	// mapping starts at page 5.
	for(uint32_t pg = npages(); pg-- > 0;) {
		run = used(pg) ? 0 : run + 1;
		if(run == n) {
			for(uint32_t i = 0; i < n; i++)
				mark(pg + i, true);
			uint32_t addr = heap_lo + pg * PAGE;
			memset((void *)(uintptr_t)addr, 0, n * PAGE);
			return addr;
		}
	}
	return -E_NOMEM;
}

long sys_munmap(uint32_t addr, uint32_t len)
{
	if(addr % PAGE || addr < heap_lo || addr >= heap_hi)
		return -E_INVAL;
	uint32_t end = addr + ((len + PAGE - 1) & ~(PAGE - 1));
	// An end past the heap, or one that wrapped round below addr, is cut to the heap's end.
	if(end > heap_hi || end < addr)
		end = heap_hi;
	uint32_t brk_end = (cur_brk + PAGE - 1) & ~(PAGE - 1);
	for(uint32_t a = addr; a < end; a += PAGE)
		if(a >= brk_end) // never the break's own pages
			mark(page_of(a), false);
	return 0;
}

/* ---- DOS ---- */

pc_rmregs regs(uint32_t eax)
{
	// Both data segments point at the transfer buffer, so a caller passes a buffer address by
	// setting only its offset in edx. The remaining registers are zero.
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	r.eax = eax;
	r.ds = r.es = ext_tb_seg();
	return r;
}

bool carry(const pc_rmregs &r) { return r.flags & 1; }

// Turns the DOS error code left in AX into a negative errno. Missing file, missing path and bad
// drive all become E_NOENT, the one error after which sys_open goes on to create the file.
long dos_error(const pc_rmregs &r)
{
	switch(r.eax & 0xFFFF) {
	case 2:
	case 3:
	case 0x0F: return -E_NOENT;
	case 4: return -E_MFILE;
	case 5: return -E_ACCES;
	case 6: return -E_BADF;
	case 8: return -E_NOMEM;
	case 0x50: return -E_EXIST;
	default: return -E_IO;
	}
}

bool int21(pc_rmregs &r)
{
	ext_rm_int(0x21, &r);
	return !carry(r);
}

// Character devices (the console) get CR LF for every LF written.
bool is_device(int fd)
{
	// Bit 7 of the returned device word marks a character device. A bad handle fails the call and
	// counts as no device, so the error surfaces in the operation that follows.
	pc_rmregs r = regs(0x4400);
	r.ebx = (uint32_t)fd;
	return int21(r) && (r.edx & 0x80);
}

// Copies a path into the transfer buffer with DOS's separators; false when
// it does not fit DOS's path length.
static bool tb_path(const char *path)
{
	size_t n = strlen(path);
	if(n >= 256)
		return false;
	char *tb = (char *)ext_tb();
	// The loop runs to i == n so that the terminating zero is copied too.
	for(size_t i = 0; i <= n; i++)
		tb[i] = path[i] == '/' ? '\\' : path[i];
	return true;
}

long sys_open(const char *path, uint32_t flags)
{
	const uint32_t O_ACCMODE = 3, O_CREAT = 0100, O_EXCL = 0200, O_TRUNC = 01000, O_APPEND = 02000;
	if(!tb_path(path))
		return -E_NOENT;
	uint32_t acc = flags & O_ACCMODE;
	if(acc == 3)
		return -E_INVAL;

	// The file is opened before creation is considered, because DOS's create call empties an
	// existing file, and O_CREAT alone must keep its contents. The access modes 0, 1 and 2 are the
	// same numbers in DOS.
	pc_rmregs r = regs(0x3D00 | acc);
	r.edx = ext_tb_off();
	bool opened = int21(r);
	if(opened && (flags & O_CREAT) && (flags & O_EXCL)) {
		pc_rmregs c = regs(0x3E00);
		c.ebx = r.eax & 0xFFFF;
		int21(c);
		return -E_EXIST;
	}
	if(!opened) {
		long err = dos_error(r);
		if(err != -E_NOENT || !(flags & O_CREAT))
			return err;
	}
	if(!opened || (flags & O_TRUNC)) {
		// Create returns a handle of its own, so the one from the successful open is closed first
		// or it would leak.
		if(opened) {
			pc_rmregs c = regs(0x3E00);
			c.ebx = r.eax & 0xFFFF;
			int21(c);
		}
		if(!(flags & (O_CREAT | O_TRUNC)))
			return -E_NOENT;
		r = regs(0x3C00); // create, or truncate to nothing
		r.ecx = 0;
		// The path is still in the transfer buffer from tb_path; nothing may be copied there
		// between that call and this one.
		r.edx = ext_tb_off();
		if(!int21(r))
			return dos_error(r);
	}
	long fd = r.eax & 0xFFFF;
	if(flags & O_APPEND) {
		pc_rmregs s = regs(0x4202);
		s.ebx = (uint32_t)fd;
		int21(s);
	}
	return fd;
}

long sys_read(int fd, char *buf, uint32_t n)
{
	uint32_t done = 0;
	while(done < n) {
		// DOS can only reach the transfer buffer, so a large read goes in pieces. With a
		// 16,384-byte buffer, 40,000 bytes would take 16,384, 16,384 and 7,232.
		uint32_t k = n - done < ext_tb_size() ? n - done : ext_tb_size();
		pc_rmregs r = regs(0x3F00);
		r.ebx = (uint32_t)fd;
		r.ecx = k;
		r.edx = ext_tb_off();
		if(!int21(r))
			return done ? (long)done : dos_error(r);
		uint32_t got = r.eax & 0xFFFF;
		memcpy(buf + done, ext_tb(), got);
		done += got;
		// A short piece means the end of the file, or the end of a typed line on the console;
		// asking again there would wait for more input.
		if(got < k)
			break;
	}
	return (long)done;
}

// Writes one piece, where k must not exceed the transfer buffer. The result is the count DOS
// accepted, which may be less than k, or a negative errno.
long write_chunk(int fd, const char *p, uint32_t k)
{
	memcpy(ext_tb(), p, k);
	pc_rmregs r = regs(0x4000);
	r.ebx = (uint32_t)fd;
	r.ecx = k;
	r.edx = ext_tb_off();
	if(!int21(r))
		return dos_error(r);
	return r.eax & 0xFFFF;
}

// the console's output since the latest video mode switch, its last part
char console_log[2048];
uint32_t console_len;

void console_note(const char *p, uint32_t n)
{
	if(n > sizeof console_log) {
		p += n - sizeof console_log;
		n = sizeof console_log;
	}
	if(console_len + n > sizeof console_log) {
		// Drops just enough of the oldest text. With 2,000 bytes held and 100 new ones, 52 go,
		// 1,948 move down and the log is full at 2,048. The cut of n above keeps drop from
		// exceeding console_len.
		uint32_t drop = console_len + n - (uint32_t)sizeof console_log;
		memmove(console_log, console_log + drop, console_len - drop);
		console_len -= drop;
	}
	memcpy(console_log + console_len, p, n);
	console_len += n;
}

long sys_write(int fd, const char *buf, uint32_t n, bool note = true)
{
	// A DOS write of zero bytes truncates the file at its current position, so an empty write must
	// not reach it.
	if(n == 0)
		return 0;
	bool dev = is_device(fd);
	if(dev && note)
		console_note(buf, n);
	uint32_t done = 0;
	while(done < n) {
		uint32_t k;
		long w;
		if(dev) {
			// up to the next LF, then CR LF
			k = 0;
			while(done + k < n && buf[done + k] != '\n' && k < ext_tb_size() - 2)
				k++;
			if(k) {
				w = write_chunk(fd, buf + done, k);
				if(w < 0)
					return done ? (long)done : w;
				done += (uint32_t)w;
				if((uint32_t)w < k)
					break;
			}
			if(done < n && buf[done] == '\n') {
				w = write_chunk(fd, "\r\n", 2);
				if(w < 0)
					return done ? (long)done : w;
				// The LF counts as one byte although two were sent, since the result is measured
				// in the caller's bytes: "a", LF, "b" returns 3 while DOS gets 4.
				done++;
			}
			continue;
		}
		k = n - done < ext_tb_size() ? n - done : ext_tb_size();
		w = write_chunk(fd, buf + done, k);
		if(w < 0)
			return done ? (long)done : w;
		done += (uint32_t)w;
		if((uint32_t)w < k)
			break; // disk full
	}
	return (long)done;
}

// Laid out as the kernel's i386 iovec, because ext_syscall casts the program's pointer straight to
// it; the field order and sizes must stay.
struct iov {
	char *base;
	uint32_t len;
};

long sys_rwv(bool write, int fd, const iov *v, int cnt)
{
	long total = 0;
	for(int i = 0; i < cnt; i++) {
		if(!v[i].len)
			continue;
		long k = write ? sys_write(fd, v[i].base, v[i].len) : sys_read(fd, v[i].base, v[i].len);
		// An error after some parts went through is reported as the bytes moved so far, since the
		// caller must learn of those.
		if(k < 0)
			return total ? total : k;
		total += k;
		if((uint32_t)k < v[i].len)
			break;
	}
	return total;
}

long sys_seek(int fd, int64_t off, int whence, int64_t *result)
{
	if(whence < 0 || whence > 2)
		return -E_INVAL;
	if(is_device(fd))
		return -E_SPIPE;
	pc_rmregs r = regs(0x4200 | (uint32_t)whence);
	r.ebx = (uint32_t)fd;
	// DOS takes the offset as two 16-bit halves, CX high and DX low: 0x12345 goes as 1 and 0x2345.
	// The new position comes back the same way in DX and AX.
	r.ecx = (uint32_t)((uint64_t)off >> 16) & 0xFFFF;
	r.edx = (uint32_t)off & 0xFFFF;
	if(!int21(r))
		return dos_error(r);
	int64_t pos = (int64_t)(((r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF));
	if(result)
		*result = pos;
	return 0;
}

long sys_close(int fd)
{
	pc_rmregs r = regs(0x3E00);
	r.ebx = (uint32_t)fd;
	return int21(r) ? 0 : dos_error(r);
}

// statx for a path, or with AT_EMPTY_PATH for a descriptor: the kind of
// file (directory, device, regular) and a regular file's size.
long sys_statx(int dirfd, const char *path, uint32_t flags, uint8_t *out)
{
	const uint32_t AT_EMPTY_PATH = 0x1000;
	const uint16_t S_IFDIR = 0040000, S_IFCHR = 0020000, S_IFREG = 0100000;
	uint16_t mode;
	uint64_t size = 0;
	int fd = -1;
	bool opened = false;
	if((flags & AT_EMPTY_PATH) && (!path || !*path)) {
		fd = dirfd;
	} else {
		if(dirfd != -100 && path[0] != '/' && path[0] != '\\')
			return -E_NOSYS; // relative to the working directory only
		if(!tb_path(path))
			return -E_NOENT;
		pc_rmregs r = regs(0x4300); // attributes
		r.edx = ext_tb_off();
		if(!int21(r))
			return dos_error(r);
		// A directory is answered from its attribute bit alone, because DOS's open call does not
		// open directories.
		if(r.ecx & 0x10) {
			mode = S_IFDIR | 0755;
			goto fill;
		}
		r = regs(0x3D00);
		r.edx = ext_tb_off();
		if(!int21(r))
			return dos_error(r);
		fd = (int)(r.eax & 0xFFFF);
		opened = true;
	}
	if(is_device(fd)) {
		mode = S_IFCHR | 0666;
	} else {
		int64_t here, end;
		// The size is found by seeking to the end. The old position is then restored, as the
		// descriptor may be one the program is reading from.
		if(sys_seek(fd, 0, 1, &here) < 0 || sys_seek(fd, 0, 2, &end) < 0 || sys_seek(fd, here, 0, nullptr) < 0) {
			if(opened)
				sys_close(fd);
			return -E_BADF;
		}
		mode = S_IFREG | 0644;
		size = (uint64_t)end;
	}
	if(opened)
		sys_close(fd);
fill:
	// The fields go to their byte offsets in the kernel's 256-byte statx record, and the others,
	// times included, stay zero. A size of 1,000 gives 2 blocks.
	memset(out, 0, 256);
	uint32_t mask = 0x7FF, blksize = 512, nlink = 1;
	uint64_t blocks = (size + 511) / 512;
	memcpy(out + 0, &mask, 4);
	memcpy(out + 4, &blksize, 4);
	memcpy(out + 16, &nlink, 4);
	memcpy(out + 28, &mode, 2);
	memcpy(out + 40, &size, 8);
	memcpy(out + 48, &blocks, 8);
	return 0;
}

// milliseconds since midnight from the BIOS tick count (18.2 Hz)
uint64_t bios_msec()
{
	uint32_t ticks = *ext_low<volatile uint32_t>(0x46C);
	// A tick is 65,536 periods of the 1,193,182 Hz timer, so 182 ticks give 9,996 ms. The product
	// needs 64 bits, and time advances in steps of about 55 ms.
	return (uint64_t)ticks * 65536 * 1000 / 1193182;
}

long sys_clock(void *ts, bool wide)
{
	uint64_t ms = bios_msec();
	uint32_t sec = (uint32_t)(ms / 1000), nsec = (uint32_t)(ms % 1000) * 1000000;
	// The two clock calls differ only in field width: a pair of 64-bit values or a pair of 32-bit
	// ones. 61,234 ms becomes 61 s and 234,000,000 ns in both.
	if(wide) {
		int64_t t[2] = {sec, nsec};
		memcpy(ts, t, sizeof t);
	} else {
		int32_t t[2] = {(int32_t)sec, (int32_t)nsec};
		memcpy(ts, t, sizeof t);
	}
	return 0;
}

long set_thread_area(uint32_t *desc)
{
	// the thread pointer's segment: base as given, 4 GiB, ring 3 data
	const uint32_t entry = 6;
	if(desc[0] != 0xFFFFFFFF && desc[0] != entry)
		return -E_INVAL;
	uint32_t base = ext_ctl->base + desc[1];
	uint32_t *gdt = ext_low<uint32_t>(ext_ctl->gdt_lin + entry * 8);
	// The descriptor format scatters the base over both words: a base of 0x00123456 gives
	// 0x3456FFFF and 0x00CFF212.
	gdt[0] = (base & 0xFFFF) << 16 | 0xFFFF;
	gdt[1] = (base & 0xFF000000) | 0x00CFF200 | ((base >> 16) & 0xFF);
	// The caller may have passed -1 for "pick one", and reads the chosen entry from here to build
	// its selector.
	desc[0] = entry;
	return 0;
}

void unsupported(long nr)
{
	// Each number below 512 is reported once, so a call made in a loop does not flood the console.
	static uint8_t told[512];
	if(nr >= 0 && nr < 512) {
		if(told[nr])
			return;
		told[nr] = 1;
	}
	char msg[64] = "MARLCRES: unsupported system call ";
	char *p = msg + strlen(msg);
	char digits[12];
	int k = 0;
	unsigned long v = (unsigned long)nr;
	do {
		digits[k++] = (char)('0' + v % 10);
		v /= 10;
	} while(v);
	// The digits were produced lowest first, so they are copied out backwards.
	while(k)
		*p++ = digits[--k];
	strcpy(p, "\n");
	sys_write(2, msg, (uint32_t)strlen(msg));
}

} // namespace

void sys_console_mode_switched()
{
	console_len = 0;
}

void sys_console_replay()
{
	uint32_t n = console_len;
	console_len = 0;
	// Passing false for note keeps the replay out of the log, which is also the buffer being
	// written from.
	sys_write(2, console_log, n, false);
}

// Must run before the first sys_brk or sys_mmap, which work within these bounds. A heap beyond
// MAX_PAGES is cut to what the bitmap can describe.
void sys_mem_init(uint32_t lo, uint32_t hi)
{
	heap_lo = lo;
	heap_hi = hi;
	if((heap_hi - heap_lo) / PAGE > MAX_PAGES)
		heap_hi = heap_lo + MAX_PAGES * PAGE;
	cur_brk = heap_lo;
}

// Dispatches on the i386 system call number, with the arguments in the kernel's order. Failures
// return as negative errno values.
extern "C" long ext_syscall(long nr, long a, long b, long c, long d, long e, long f)
{
	(void)f;
	switch(nr) {
	case 1:   // exit
	case 252: // exit_group
		ext_exit((int)a);
	case 3:
		return sys_read((int)a, (char *)b, (uint32_t)c);
	case 4:
		return sys_write((int)a, (const char *)b, (uint32_t)c);
	case 5:
		return sys_open((const char *)a, (uint32_t)b);
	case 295: // openat, relative to the working directory only
		if((int)a != -100)
			return -E_NOSYS;
		return sys_open((const char *)b, (uint32_t)c);
	case 6:
		return sys_close((int)a);
	case 383: // statx: what stat and fstat ask
		return sys_statx((int)a, (const char *)b, (uint32_t)c, (uint8_t *)e);
	case 19: { // lseek
		int64_t pos;
		// The 32-bit offset is sign-extended, so -10 from the end works. sys_seek returns only a
		// status; the position comes through pos.
		long r = sys_seek((int)a, (int32_t)b, (int)c, &pos);
		return r < 0 ? r : (long)pos;
	}
	case 140: { // _llseek: high, low, result, whence
		int64_t off = (int64_t)((uint64_t)(uint32_t)b << 32 | (uint32_t)c);
		return sys_seek((int)a, off, (int)e, (int64_t *)d);
	}
	case 145:
		return sys_rwv(false, (int)a, (const iov *)b, (int)c);
	case 146:
		return sys_rwv(true, (int)a, (const iov *)b, (int)c);
	case 54: // ioctl: the terminal's window size is what stdio asks
		if((unsigned long)b == 0x5413) {
			// The C library takes success here as the sign of a terminal, so files must get
			// E_NOTTY.
			if(!is_device((int)a))
				return -E_NOTTY;
			uint16_t ws[4] = {25, 80, 0, 0};
			memcpy((void *)c, ws, sizeof ws);
			return 0;
		}
		return -E_NOTTY;
	case 45:
		return sys_brk((uint32_t)a);
	case 192: // mmap2
		// Only length, flags and descriptor are used; the address hint and the protection are
		// ignored.
		return sys_mmap((uint32_t)b, (uint32_t)d, (int)e);
	case 91:
		return sys_munmap((uint32_t)a, (uint32_t)b);
	case 163: // mremap: the caller copies instead
		return -E_NOMEM;
	case 125: // mprotect
	case 219: // madvise
		return 0;
	case 174: // rt_sigaction
		return ext_sigaction((int)a, (const void *)b, (void *)c);
	case 175: // rt_sigprocmask: nothing is ever blocked
		if(c)
			memset((void *)c, 0, 8);
		return 0;
	case 238: // tkill
		return ext_raise((int)b);
	case 270: // tgkill
		return ext_raise((int)c);
	case 20:  // getpid
	case 224: // gettid
	case 258: // set_tid_address
		return 1;
	case 243:
		return set_thread_area((uint32_t *)a);
	case 265:
		return sys_clock((void *)b, false);
	case 403:
		return sys_clock((void *)b, true);
	case 78: { // gettimeofday
		uint64_t ms = bios_msec();
		if(a) {
			int32_t tv[2] = {(int32_t)(ms / 1000), (int32_t)(ms % 1000) * 1000};
			memcpy((void *)a, tv, sizeof tv);
		}
		return 0;
	}
	case 221: // fcntl64
		return 0;
	default:
		unsupported(nr);
		return -E_NOSYS;
	}
}
