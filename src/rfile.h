// rfile: opening the files the loaders read. Only regular files are read,
// and never past the length a file had when it was opened.
#ifndef RFILE_H_
#define RFILE_H_

#include <stdio.h>

/* Opens path for reading with the stdio mode given. A device, a pipe or a
 * directory is refused without being read: it may never end (/dev/zero) or
 * block for ever (a FIFO without a writer). A file that grows while it is
 * read ends where it ended at the opening. On failure returns null with
 * *why saying what is wrong (the system's reason, or what the path is). */
FILE *rf_open(const char *path, const char *mode, const char **why);

#endif
