// loadfail: what a failed scene load leaves on standard error wherever it is
// seen from outside the loader (the set-up, the program, the tools). The
// loader's own text is pinned by its tests (scene_test); elsewhere it is
// enough that its one line, naming the file, is all there is.
#ifndef LOADFAIL_H_
#define LOADFAIL_H_

#include <string>

inline bool only_the_loaders_line(const std::string &err, const std::string &file)
{
	return !err.empty() && err.find('\n') == err.size() - 1 && err.find(": " + file + ": ") != std::string::npos;
}

#endif
