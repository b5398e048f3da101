// marlcres: the DOS program's entry point as it runs here: the simulated PC is
// switched on with its screen, then the application runs on it as on a PC.
#include "app.h"
#include "simpc_screen.h"

int main()
{
	simpc_screen_on();
	return app_main();
}
