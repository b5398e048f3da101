// dos_hw: the DOS back end's exit handlers, run at every normal program exit
// and callable earlier to give the timer and keyboard back to the system.
#ifndef DOS_HW_H_
#define DOS_HW_H_

void cleanup_timer();
void cleanup_keyboard();
/* what the fatal-signal exit does before it ends the program: text mode, the
   message on standard error, the keyboard and the timer given back */
void fatal_restore(const char *msg);

#endif
