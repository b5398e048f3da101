// divdi: 64-bit division for the 32-bit image. The compiler calls these for
// 64-bit / and %; the system's own copies start with instructions a 486
// lacks, so the image carries these instead.
#include <stdint.h>

namespace {

int clz64(uint64_t v)
{
	uint32_t hi = (uint32_t)(v >> 32);
	return hi ? __builtin_clz(hi) : 32 + __builtin_clz((uint32_t)v);
}

uint64_t udivmod(uint64_t n, uint64_t d, uint64_t *rem)
{
	if(d == 0) {
		// the processor's divide error, as a hardware division gives
		volatile uint32_t zero = 0;
		return 1u / zero;
	}
	if(n < d) {
		if(rem)
			*rem = n;
		return 0;
	}
	if((d >> 32) == 0) {
		// two 64-by-32 steps of the processor's own division
		uint32_t dd = (uint32_t)d, hi = (uint32_t)(n >> 32), lo = (uint32_t)n;
		uint32_t qhi = hi / dd, r = hi % dd, qlo;
		asm("divl %4"
			: "=a"(qlo), "=d"(r)
			: "a"(lo), "d"(r), "rm"(dd)
			: "cc");
		if(rem)
			*rem = r;
		return (uint64_t)qhi << 32 | qlo;
	}
	int shift = clz64(d) - clz64(n);
	d <<= shift;
	uint64_t q = 0;
	for(int i = 0; i <= shift; i++) {
		q <<= 1;
		if(n >= d) {
			n -= d;
			q |= 1;
		}
		d >>= 1;
	}
	if(rem)
		*rem = n;
	return q;
}

uint64_t uabs(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

} // namespace

extern "C" {

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *rem) { return udivmod(n, d, rem); }
uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
	uint64_t r;
	udivmod(n, d, &r);
	return r;
}

int64_t __divdi3(int64_t n, int64_t d)
{
	uint64_t q = udivmod(uabs(n), uabs(d), nullptr);
	return (n < 0) != (d < 0) ? (int64_t)(0 - q) : (int64_t)q;
}

int64_t __moddi3(int64_t n, int64_t d)
{
	uint64_t r;
	udivmod(uabs(n), uabs(d), &r);
	return n < 0 ? (int64_t)(0 - r) : (int64_t)r;
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t *rem)
{
	int64_t q = __divdi3(n, d);
	if(rem)
		*rem = n - q * d;
	return q;
}
}
