// dos_hw: the DOS back end's exit handlers, run at every normal program exit
// and callable earlier to give the timer and keyboard back to the system.
#ifndef DOS_HW_H_
#define DOS_HW_H_

void cleanup_timer();
void cleanup_keyboard();

#endif
