// The program's own source once more, compiled here for the copy of Marlcrest
// that links the allocation-failure seam (main.cpp itself is built with its
// main renamed in this directory, for the frame-loop tests).
#include "../../src/main.cpp"
