// lockedalloc: preloaded into a program, puts one lock of its own around every
// malloc, calloc, realloc and free, so that a signal can be made to arrive
// inside the allocator at a chosen moment, without luck. With
// MARLCREST_SIGNAL_IN_REALLOC set to a signal number, the first realloc that
// the program's own code makes (only its growable arrays do, while the scene
// loads) raises that signal while the lock is held. A handler that then
// allocates or frees waits for ever, as it would on the C library's own lock.
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);
void __libc_free(void *p);
}

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER; /* not recursive */
int pending = -1;                                 /* the signal still to raise; -1 before the first look */

struct held {
	held() { pthread_mutex_lock(&lock); }
	~held() { pthread_mutex_unlock(&lock); }
};

struct range {
	uintptr_t addr;
	bool inside;
};

/* The main program is the first object listed. */
int in_program(dl_phdr_info *info, size_t, void *data)
{
	range *r = (range *)data;
	for(int i = 0; i < info->dlpi_phnum; i++) {
		const auto &ph = info->dlpi_phdr[i];
		uintptr_t start = info->dlpi_addr + ph.p_vaddr;
		if(ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && r->addr >= start && r->addr < start + ph.p_memsz)
			r->inside = true;
	}
	return 1;
}

} // namespace

extern "C" void *malloc(size_t n)
{
	held h;
	return __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size)
{
	held h;
	return __libc_calloc(n, size);
}

extern "C" void free(void *p)
{
	held h;
	__libc_free(p);
}

extern "C" void *realloc(void *p, size_t n)
{
	held h;
	if(pending == -1) {
		const char *s = getenv("MARLCREST_SIGNAL_IN_REALLOC");
		pending = s ? atoi(s) : 0;
	}
	if(pending > 0) {
		range r = {(uintptr_t)__builtin_return_address(0), false};
		dl_iterate_phdr(in_program, &r);
		if(r.inside) {
			int sig = pending;
			pending = 0;
			raise(sig);
		}
	}
	return __libc_realloc(p, n);
}
