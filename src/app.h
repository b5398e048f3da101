// app: the application skeleton: start-up, the frame loop, shutdown and the
// program's signal handling. main() only calls app_main.
#ifndef APP_H_
#define APP_H_

/* Runs the whole program: start-up, frames until the user quits, shutdown.
 * Returns the exit status (0 after Esc or a quit request, 1 when start-up
 * fails); a fatal signal ends the process from its handler instead. */
int app_main();

#endif
