// main: the program's entry point; everything it runs lives in app.
#include "app.h"

int main()
{
	return app_main();
}
