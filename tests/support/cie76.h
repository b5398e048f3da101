// cie76: colour difference for tests, written from the CIE formulas: sRGB
// (0-255) to CIELAB under D65, and the Euclidean distance there (Delta E 1976).
#ifndef CIE76_H_
#define CIE76_H_

#include <math.h>

inline void cie_lab(const unsigned char *rgb, double lab[3])
{
	double lin[3];
	for(int i = 0; i < 3; i++) {
		double c = rgb[i] / 255.0;
		lin[i] = c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
	}
	double x = (0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2]) / 0.95047;
	double y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
	double z = (0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2]) / 1.08883;
	auto f = [](double t) { return t > 216.0 / 24389.0 ? cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; };
	lab[0] = 116 * f(y) - 16;
	lab[1] = 500 * (f(x) - f(y));
	lab[2] = 200 * (f(y) - f(z));
}

inline double cie76(const unsigned char *a, const unsigned char *b)
{
	double la[3], lb[3];
	cie_lab(a, la);
	cie_lab(b, lb);
	return sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) + (la[2] - lb[2]) * (la[2] - lb[2]));
}

#endif
