// The program once more, for the copy of Marlcrest that links the
// allocation-failure seam.
#include "../../src/main.cpp"
