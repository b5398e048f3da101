// simpc_screen: the simulated PC's monitor, keyboard and mouse: an SDL window
// showing video memory through the DAC, key events sent as set-1 scan codes.
#ifndef SIMPC_SCREEN_H_
#define SIMPC_SCREEN_H_

/* Switches the machine on with its screen: power-on state, the timer's clock
 * running, the window open and its thread feeding keys and mouse. Ends the
 * process (status 1, with a message) when no window can be opened. Called
 * once by the program, before it uses the machine. */
void simpc_screen_on();

#endif
