// rfile: the loaders' one way to open a file: regular files only, read at
// most up to the length they had when opened.
#include "rfile.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#ifdef __GLIBC__
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <new>
#endif

static const char *not_regular(mode_t m)
{
	if(S_ISDIR(m)) return "not a regular file (a directory)";
	if(S_ISFIFO(m)) return "not a regular file (a pipe)";
	if(S_ISCHR(m) || S_ISBLK(m)) return "not a regular file (a device)";
	return "not a regular file";
}

#ifdef __GLIBC__

/* A stream over the descriptor that reports the end at the length seen at
 * the opening, however far the file has grown since. */
struct bounded {
	std::atomic<bool> used;
	bool heap;
	int fd;
	off_t size, pos;
};

/* The loaders hold at most three files open at once (scene, material library,
 * texture), so their records come from a small pool: opening a file then
 * makes no allocation of its own, and only a deeper nesting falls back to
 * the heap. */
static bounded pool[8];

static bounded *bounded_new()
{
	for(bounded &b : pool) {
		if(!b.used.exchange(true)) {
			b.heap = false;
			return &b;
		}
	}
	bounded *b = (bounded *)malloc(sizeof *b);
	if(b) {
		new(&b->used) std::atomic<bool>(true);
		b->heap = true;
	}
	return b;
}

static void bounded_delete(bounded *b)
{
	if(b->heap) {
		free(b);
	} else {
		b->used.store(false);
	}
}

static ssize_t bounded_read(void *cookie, char *buf, size_t n)
{
	bounded *b = (bounded *)cookie;
	if(b->pos >= b->size) return 0;
	if((off_t)n > b->size - b->pos) n = (size_t)(b->size - b->pos);
	ssize_t got;
	do {
		got = read(b->fd, buf, n);
	} while(got < 0 && errno == EINTR);
	if(got > 0) b->pos += got;
	return got;
}

static int bounded_seek(void *cookie, off64_t *off, int whence)
{
	bounded *b = (bounded *)cookie;
	off_t p = lseek(b->fd, (off_t)*off, whence);
	if(p < 0) return -1;
	b->pos = p;
	*off = p;
	return 0;
}

static int bounded_close(void *cookie)
{
	bounded *b = (bounded *)cookie;
	int r = close(b->fd);
	bounded_delete(b);
	return r;
}

FILE *rf_open(const char *path, const char *mode, const char **why)
{
	/* O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
	 * right after. Reads of a regular file ignore the flag. */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if(fd < 0) {
		*why = strerror(errno);
		return 0;
	}
	struct stat st;
	if(fstat(fd, &st) != 0) {
		*why = strerror(errno);
		close(fd);
		return 0;
	}
	if(!S_ISREG(st.st_mode)) {
		*why = not_regular(st.st_mode);
		close(fd);
		return 0;
	}
	bounded *b = bounded_new();
	FILE *fp = 0;
	if(b) {
		b->fd = fd;
		b->size = st.st_size;
		b->pos = 0;
		cookie_io_functions_t io = {bounded_read, 0, bounded_seek, bounded_close};
		fp = fopencookie(b, mode, io);
	}
	if(!fp) {
		*why = strerror(ENOMEM);
		if(b) bounded_delete(b);
		close(fd);
	}
	return fp;
}

#else

/* Without a way to bound a stream, the check before opening must do. */
FILE *rf_open(const char *path, const char *mode, const char **why)
{
	struct stat st;
	if(stat(path, &st) != 0) {
		*why = strerror(errno);
		return 0;
	}
	if(!S_ISREG(st.st_mode)) {
		*why = not_regular(st.st_mode);
		return 0;
	}
	FILE *fp = fopen(path, mode);
	if(!fp) *why = strerror(errno);
	return fp;
}

#endif
