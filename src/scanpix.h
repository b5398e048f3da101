// scanpix: the span filler's pixel loops, written once over the three span
// features: the short spans of a polygon's rows, the per-pixel loop and the
// runs whose sums are integer progressions (four pixels a step in SSE2, eight
// in AVX2), and span_fill, which splits a span where it runs into the next
// depth tile.
//
// Included only by scantmpl.h, after the span set-up (rast_span, rast_frame,
// span_setup) and the conversions it defines.
#ifndef SCANPIX_H_
#define SCANPIX_H_

#if RAST_SSE
// span_quad's multipliers and masks, in every lane, made once a polygon: a
// pixel store may alias anything, so made from the fields inside the row
// loop they would be loaded and spread out again for every row.
struct rast_lanes {
	__m128 ku, kv, ki;
	__m128i mu, mv, shift;
};

static inline rast_lanes rast_lanes_of(float range, const rast_tex &tex)
{
	return {_mm_set1_ps(tex.width), _mm_set1_ps(tex.height), _mm_set1_ps(range), _mm_set1_epi32(tex.xmask),
		_mm_set1_epi32(tex.ymask), _mm_cvtsi32_si128(tex.xshift)};
}

// What the variant does not step (rast_flat_px: in every byte): base + shade
// for an untextured flat-shaded span, else the base of an untextured span or
// the shade of a flat-shaded one (0 for the other); the stepped parts are
// added to it a byte per pixel, which keeps the low 8 bits of the sum.
template<bool E, bool T>
static inline int rast_flat_byte(const rast_span &s)
{
	return rast_pixel(T ? 0 : s.base, E ? 0 : s.shade);
}
template<bool E, bool T>
static inline __m128i rast_flat_px(const rast_span &s)
{
	return _mm_set1_epi8((char)rast_flat_byte<E, T>(s));
}

// Four adjacent pixels from pix and zp on, with the values z, u, v and in a
// lane per pixel: the conversions, the texel address, the depth test and the
// low 8 bits of base + shade of span_step, made a lane per pixel. Only the
// pixels whose 16-bit lane of draw is -1 may change; the others are read and
// written back as they were. With depth, draw must leave out the depths
// outside [0, 1), whose conversion is no depth. All says that every lane of
// draw is -1: without depth the pixels are then stored without reading them.
template<bool Z, bool E, bool T, bool All>
static inline __attribute__((always_inline)) void span_four(unsigned char *pix, unsigned short *zp,
	__m128 z, __m128 u, __m128 v, __m128 in, __m128i draw, __m128i flat, const rast_lanes &k,
	const unsigned char *texels)
{
	__m128i px = flat;
	if(T) {
		__m128i col = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(u, k.ku)), k.mu);
		__m128i row = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(v, k.kv)), k.mv);
		// The indices are taken out of the register: read back from a store
		// a lane at a time, they would wait for the store to be done.
		const __m128i ti = _mm_add_epi32(_mm_sll_epi32(row, k.shift), col);
		const unsigned char *tp = texels;
#if defined(__x86_64__)
		// Two at a time: an index lies inside the image, in 0..INT_MAX, so
		// each half of the 64 bits is one.
		const uint64_t i01 = (uint64_t)_mm_cvtsi128_si64(ti), i23 = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(ti, ti));
		unsigned t0 = tp[(uint32_t)i01], t1 = tp[i01 >> 32], t2 = tp[(uint32_t)i23], t3 = tp[i23 >> 32];
#else
		unsigned t0 = tp[_mm_cvtsi128_si32(ti)], t1 = tp[_mm_cvtsi128_si32(_mm_shuffle_epi32(ti, 1))];
		unsigned t2 = tp[_mm_cvtsi128_si32(_mm_shuffle_epi32(ti, 2))], t3 = tp[_mm_cvtsi128_si32(_mm_shuffle_epi32(ti, 3))];
#endif
		px = _mm_add_epi8(px, _mm_cvtsi32_si128((int)(t0 | t1 << 8 | t2 << 16 | t3 << 24)));
	}
	if(E) {
		__m128i sh = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(in, k.ki)), _mm_set1_epi32(0xff));
		sh = _mm_packs_epi32(sh, sh);
		px = _mm_add_epi8(px, _mm_packus_epi16(sh, sh));
	}
	if(Z) {
		// the new depths (0 to 65534) and the old entries compared as
		// signed values less 0x8000
		const __m128i bias = _mm_set1_epi16(-0x8000);
		__m128i dv = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(z, _mm_set1_ps(65535.0f))), _mm_set1_epi32(0x8000));
		dv = _mm_packs_epi32(dv, dv);
		__m128i old = _mm_xor_si128(_mm_loadl_epi64((const __m128i *)zp), bias);
		draw = _mm_andnot_si128(_mm_cmpgt_epi16(dv, old), draw);
		old = _mm_or_si128(_mm_and_si128(draw, dv), _mm_andnot_si128(draw, old));
		_mm_storel_epi64((__m128i *)zp, _mm_xor_si128(old, bias));
	}
	int word;
	if(Z || !All) {
		draw = _mm_packs_epi16(draw, draw); // a byte per pixel
		memcpy(&word, pix, 4);
		px = _mm_or_si128(_mm_and_si128(draw, px), _mm_andnot_si128(draw, _mm_cvtsi32_si128(word)));
	}
	word = _mm_cvtsi128_si32(px);
	memcpy(pix, &word, 4);
}

// Four pixels of a set-up span from pix and zp on, all at once and without
// a branch, the first n of them drawn (none, for n <= 0), the others read
// and written back unchanged; a holds the first pixel's values, and is left
// at the pixel after the fourth. Pixel k's values are a after k adds of d,
// the sums the pixel loops make; flat is rast_flat_px's.
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_quad(unsigned char *pix, unsigned short *zp, int n,
	__m128 &a, __m128 d, __m128i flat, const rast_lanes &k, const rast_tex &tex)
{
	__m128 z = a, u = _mm_add_ps(z, d), v = _mm_add_ps(u, d), in = _mm_add_ps(v, d);
	a = _mm_add_ps(in, d);
	_MM_TRANSPOSE4_PS(z, u, v, in);
	// 16-bit lanes 0..3: -1 for the pixels drawn; with depth, those whose
	// depth lies in [0, 1), NaN failing
	__m128i draw = _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3));
	if(Z) {
		__m128 ok = _mm_and_ps(_mm_cmpge_ps(z, _mm_setzero_ps()), _mm_cmplt_ps(z, _mm_set1_ps(1.0f)));
		draw = _mm_and_si128(draw, _mm_castps_si128(ok));
	}
	draw = _mm_packs_epi32(draw, draw);
	span_four<Z, E, T, false>(pix, zp, z, u, v, in, draw, flat, k, tex.pixels);
}

#if RAST_AVX2
// Four pixels as span_quad takes them, left for later: pixels from pix and
// zp on, the first n drawn (none pending while n is 0), the values of the
// first and their steps, and the low 8 bits of what is not stepped.
struct rast_quad {
	unsigned char *pix;
	unsigned short *zp;
	__m128 a, d;
	int n, flat;
};
#endif

template<bool T>
struct rast_rows;

#if RAST_AVX2
template<bool Z, bool E, bool T>
static inline __attribute__((target("avx2"))) void span_short8(rast_rows<T> &r, unsigned short *zp,
	const rast_span &s);
#endif

// Fills a set-up span of 1 to RAST_SHORT_MAX pixels whose pixels and depth
// entries up to the next multiple of four lie in its row and depth tile,
// four at a time without a loop: most rows of a small polygon are this
// short, and a loop of a varying one to four turns costs a mispredicted
// exit per row. The pixels and depth entries past the span are read and
// written back unchanged: they lie in the same row, which this polygon
// fills only here. W: inside a function compiled for AVX2, which fills
// groups of eight pixels at once (span_short8), up to RAST_SHORT_WIDE.
template<bool Z, bool E, bool T, bool W>
static inline __attribute__((always_inline)) void span_short(rast_rows<T> &r, const rast_span &s)
{
	static_assert(RAST_SHORT_MAX == 16, "four groups of four");
	unsigned short *zp = 0;
	if(Z) zp = r.f.ztiles[s.p >> MGL_ZTILE_SHIFT] + (s.p & (MGL_ZTILE_SIZE - 1));
#if RAST_AVX2
	if(W) {
		span_short8<Z, E, T>(r, zp, s);
		return;
	}
#endif
	const rast_lanes &k = r.lanes;
	const __m128i flat = rast_flat_px<E, T>(s);
	__m128 a = s.a;
	span_quad<Z, E, T>(s.pix, zp, s.count, a, s.d, flat, k, r.tex);
	if(s.count > 4) {
		span_quad<Z, E, T>(s.pix + 4, Z ? zp + 4 : 0, s.count - 4, a, s.d, flat, k, r.tex);
		if(s.count > 8) {
			span_quad<Z, E, T>(s.pix + 8, Z ? zp + 8 : 0, s.count - 8, a, s.d, flat, k, r.tex);
			if(s.count > 12) span_quad<Z, E, T>(s.pix + 12, Z ? zp + 12 : 0, s.count - 12, a, s.d, flat, k, r.tex);
		}
	}
}
#endif

// n pixels from pix on, with their depth entries from zp on (Z only); the
// values in s.a step along and are left at the pixel after the last.
#if RAST_SSE
// Whether lane 0 (z) lies in [0, 1), on the bits: below 1.0f as unsigned, or
// -0.0f; negative values and NaN fail.
static inline bool rast_z_ok(__m128 a)
{
	const unsigned zb = (unsigned)_mm_cvtsi128_si32(_mm_castps_si128(a));
	return (zb < 0x3f800000u) | (zb == 0x80000000u);
}

// The four stepped values ride in one SSE register (z, u, v, intensity): a
// packed add, multiply and truncation round each lane exactly as the scalar
// single-precision operations would, so frames do not depend on the path.
// This loop makes every sum; span_run below takes it only where no
// shortcut gives them.
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_step(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, float range, const rast_tex &tex)
{
	__m128 a = s.a;
	const __m128 d = s.d;
	const __m128 k = _mm_setr_ps(65535.0f, tex.width, tex.height, range);
	const __m128i m = _mm_setr_epi32(-1, tex.xmask, tex.ymask, -1);
	for(int i = 0; i < n; i++) {
		// Truncation of every lane; out-of-range lanes give INT_MIN.
		__m128i c = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(a, k)), m);
		int b = s.base, sh = s.shade;
		if(T) {
			// The masks keep the texel inside the image whatever the
			// depth test decides, so it is fetched before the test.
			int col = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1));
			int row = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 2));
			b = tex.pixels[(row << tex.xshift) + col];
		}
		if(E) sh = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 3));
		unsigned char px = rast_pixel(b, sh);
		if(Z) {
			// The texel and pixel value are made before the test, so what
			// it decides is only what is stored.
			unsigned short dv = (unsigned short)_mm_cvtsi128_si32(c);
			unsigned short old = zp[i];
			bool pass = rast_z_ok(a) & (dv <= old);
			zp[i] = pass ? dv : old;
			px = pass ? px : pix[i];
		}
		pix[i] = px;
		a = _mm_add_ps(a, d);
	}
	s.a = a;
}

// Sums without the chain. While a value a and the exact sum a + d lie in
// one binade (one sign, one exponent e), the sum rounds to the nearest
// multiple of that binade's unit q = 2^(e - 150): with a = s M q, M an
// integer in [2^23, 2^24), the next M is M + D, D the nearest integer to
// t = s d / q (unique unless t is a half-integer, a tie that M's parity
// decides). Inside the binade a float's bits are sign, exponent and M - 2^23
// side by side, so the bits of the k-th sum are those of a plus k D: an
// integer progression, which gives any pixel's value at once, in packed
// integer lanes. The sum lies strictly inside the binade as long as the M it
// rounds to lies in [2^23 + 1, 2^24 - 1] (then M + t is within half a unit
// of it); M moves one way, so the room left in D's direction bounds every
// term at once.
//
// Returns for how many pixels from the values a on (steps d), at most n,
// every lane's progression gives the values (its first term, the value at
// the first pixel, and the sums that stay in the binade), and sets step to
// each lane's D. The sum after the last of them is made as a float add. A lane whose
// first sum gives its value back keeps that value for good (the same sum
// comes again): its step is 0, whatever the value (NaN, infinite, zero).
// Lanes the variant does not step never limit the run. Everything else
// (zero, subnormal, infinite or NaN values, NaN or infinite steps, ties,
// steps that leave the binade at once) gives 1 pixel, and span_step makes
// those sums.
// span_prog's constants, each in every lane.
enum {
	RAST_K_EXP,
	RAST_K_FRAC,
	RAST_K_ONE,
	RAST_K_SIGN,
	RAST_K_QBIAS,
	RAST_K_EMIN,
	RAST_K_EMAX,
	RAST_K_ABS,
	RAST_K_TOP,
	RAST_K_BOTTOM,
	RAST_K_BIG,
	RAST_K_HALF,
	RAST_K_ENDLESS,
	RAST_K_COUNT
};
#define RAST_K4(x) {(int32_t)(x), (int32_t)(x), (int32_t)(x), (int32_t)(x)}
alignas(16) static const int32_t rast_prog_k[RAST_K_COUNT][4] = {RAST_K4(0xff), RAST_K4(0x7fffff), RAST_K4(0x800000),
	RAST_K4(0x80000000u), RAST_K4(277), RAST_K4(22), RAST_K4(255), RAST_K4(0x7fffffff), RAST_K4(0xffffff),
	RAST_K4(0x800001), RAST_K4(0x4b000000) /* 2^23 */, RAST_K4(0x3f000000) /* 0.5 */,
	RAST_K4(0x4e6e6b28) /* 1e9 */};
#undef RAST_K4

// The table, through a pointer the compiler does not follow, so that each
// use reads its constant from memory as an operand: as known values, the
// AVX2 loop would have them spread from integer registers, two or three
// instructions each, on every entry (its loop, which holds them, mostly
// runs once).
static inline const __m128i *rast_prog_consts()
{
	const void *p = rast_prog_k;
	__asm__("" : "+r"(p));
	return (const __m128i *)p;
}

template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) int span_prog(__m128 af, __m128 d, int n, __m128i &step)
{
	const __m128i *c = rast_prog_consts();
	auto ki = [c](int i) { return _mm_load_si128(c + i); };
	auto kf = [c](int i) { return _mm_load_ps((const float *)(c + i)); };
	const __m128i a = _mm_castps_si128(af);
	const __m128i still = _mm_cmpeq_epi32(_mm_castps_si128(_mm_add_ps(af, d)), a);
	const __m128i e = _mm_and_si128(_mm_srli_epi32(a, 23), ki(RAST_K_EXP));
	const __m128i m = _mm_or_si128(_mm_and_si128(a, ki(RAST_K_FRAC)), ki(RAST_K_ONE));
	const __m128 sign = _mm_castsi128_ps(_mm_and_si128(a, ki(RAST_K_SIGN)));
	// 1/q = 2^(150 - e), a normal float for e in 23..254 (the lanes kept
	// below), so that t is exact unless it underflows (then D is 0) or
	// overflows (then it is out of range).
	const __m128 qinv = _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(ki(RAST_K_QBIAS), e), 23));
	const __m128 t = _mm_mul_ps(_mm_xor_ps(d, sign), qinv);
	const __m128 abs = kf(RAST_K_ABS);
	// D is t converted to the nearest integer (the rounding mode is the
	// default, as every sum here takes it), ties to even: the ties are left
	// out below, so D is the nearest integer. t less D is exact for
	// |t| < 2^23 (Sterbenz, or t itself below 1).
	const __m128i dm = _mm_cvtps_epi32(t);
	const __m128 frac = _mm_sub_ps(t, _mm_cvtepi32_ps(dm));
	const __m128i zero = _mm_setzero_si128();
	__m128i ok = _mm_and_si128(_mm_cmpgt_epi32(e, ki(RAST_K_EMIN)), _mm_cmplt_epi32(e, ki(RAST_K_EMAX)));
	ok = _mm_and_si128(ok, _mm_castps_si128(_mm_cmplt_ps(_mm_and_ps(t, abs), kf(RAST_K_BIG))));
	ok = _mm_and_si128(ok, _mm_castps_si128(_mm_cmpneq_ps(_mm_and_ps(frac, abs), kf(RAST_K_HALF))));
	ok = _mm_andnot_si128(_mm_cmpeq_epi32(dm, zero), ok);
	// Room for M to move in [2^23 + 1, 2^24 - 1] in D's direction, and
	// the number of whole steps it takes: room and |D| are integers below
	// 2^24, whose float quotient truncates to the exact one.
	const __m128i pos = _mm_cmpgt_epi32(dm, zero);
	const __m128i room = _mm_or_si128(_mm_and_si128(pos, _mm_sub_epi32(ki(RAST_K_TOP), m)),
		_mm_andnot_si128(pos, _mm_sub_epi32(m, ki(RAST_K_BOTTOM))));
	const __m128i neg = _mm_andnot_si128(pos, _mm_set1_epi32(-1));
	const __m128i dabs = _mm_sub_epi32(_mm_xor_si128(dm, neg), neg);
	const __m128 roomf = _mm_cvtepi32_ps(room), dabsf = _mm_cvtepi32_ps(dabs);
	const __m128i idle = _mm_setr_epi32(Z ? 0 : -1, T ? 0 : -1, T ? 0 : -1, E ? 0 : -1);
	const __m128i endless = _mm_or_si128(still, idle);
	step = _mm_andnot_si128(endless, dm);
	// Mostly the progressions reach all n pixels at once, n - 1 sums:
	// (n - 1) |D| is an integer, exact as a float up to 2^24 and above
	// room beyond it.
	const __m128i fits = _mm_castps_si128(_mm_cmple_ps(_mm_mul_ps(dabsf, _mm_set1_ps((float)(n - 1))), roomf));
	if(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(ok, fits), endless))) == 0xf) {
		return n;
	}
	__m128 k = _mm_max_ps(_mm_div_ps(roomf, dabsf), _mm_setzero_ps());
	k = _mm_and_ps(k, _mm_castsi128_ps(ok));
	k = _mm_or_ps(_mm_andnot_ps(_mm_castsi128_ps(endless), k), _mm_and_ps(_mm_castsi128_ps(endless), kf(RAST_K_ENDLESS)));
	k = _mm_min_ps(k, _mm_shuffle_ps(k, k, _MM_SHUFFLE(2, 3, 0, 1)));
	k = _mm_min_ss(k, _mm_movehl_ps(k, k));
	int len = _mm_cvttss_si32(k) + 1;
	return len < n ? len : n;
}

// The k-th term of each lane's progression from a by step (k no further
// than the progressions reach), in registers: a store of lanes read back as
// one load would wait for the stores to reach the cache. The low 32 bits of
// each product are those of the signed product.
static inline __m128 prog_advance(__m128 a, __m128i step, int k)
{
	const __m128i kk = _mm_set1_epi32(k);
	__m128i even = _mm_mul_epu32(step, kk), odd = _mm_mul_epu32(_mm_srli_epi64(step, 32), kk);
	__m128i kd = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
		_mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
	return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(a), kd));
}

// The values after a run of k pixels from a, stepped by d: the float sums
// after the run's last values, which the progressions need not reach.
static inline __m128 prog_after(__m128 a, __m128 d, __m128i step, int k)
{
	return _mm_add_ps(prog_advance(a, step, k - 1), d);
}

// Bits of four consecutive terms of lane l of the progression from a by
// step, from the first on.
template<int L>
static inline __m128i prog_lane(__m128 a, __m128i step)
{
	const __m128i first = _mm_shuffle_epi32(_mm_castps_si128(a), _MM_SHUFFLE(L, L, L, L));
	const __m128i d = _mm_shuffle_epi32(step, _MM_SHUFFLE(L, L, L, L));
	// 0, d, 2d, 3d
	const __m128i d01 = _mm_and_si128(d, _mm_setr_epi32(0, -1, 0, -1));
	const __m128i d02 = _mm_and_si128(_mm_add_epi32(d, d), _mm_setr_epi32(0, 0, -1, -1));
	return _mm_add_epi32(first, _mm_add_epi32(d01, d02));
}

// Four steps of lane l.
template<int L>
static inline __m128i prog_step4(__m128i step)
{
	const __m128i d = _mm_shuffle_epi32(step, _MM_SHUFFLE(L, L, L, L));
	return _mm_slli_epi32(d, 2);
}

// n pixels (at least 4) whose values are the progressions from s.a on by
// step, four at a time, leaving s.a at the pixel after the last (see
// prog_after). The depth values of a run share one sign and exponent, so all
// of them lie in [0, 1) or none does: the caller skips the runs that fail.
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_packed(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, __m128i step, float range, const rast_tex &tex)
{
	const rast_lanes k = rast_lanes_of(range, tex);
	const __m128i flat = rast_flat_px<E, T>(s), all = _mm_set1_epi32(-1);
	// Pixels i to i + 3, whose values' bits are z, u, v and in.
	auto four = [&](int i, __m128i z, __m128i u, __m128i v, __m128i in) __attribute__((always_inline)) {
		span_four<Z, E, T, true>(pix + i, Z ? zp + i : zp, _mm_castsi128_ps(z), _mm_castsi128_ps(u), _mm_castsi128_ps(v),
			_mm_castsi128_ps(in), all, flat, k, tex.pixels);
	};
	__m128i z = prog_lane<RAST_Z>(s.a, step), u = prog_lane<RAST_U>(s.a, step);
	__m128i v = prog_lane<RAST_V>(s.a, step), in = prog_lane<RAST_I>(s.a, step);
	const __m128i z4 = prog_step4<RAST_Z>(step), u4 = prog_step4<RAST_U>(step);
	const __m128i v4 = prog_step4<RAST_V>(step), in4 = prog_step4<RAST_I>(step);
	int i = 0;
	for(; i + 4 <= n; i += 4) {
		four(i, z, u, v, in);
		if(Z) z = _mm_add_epi32(z, z4);
		if(T) {
			u = _mm_add_epi32(u, u4);
			v = _mm_add_epi32(v, v4);
		}
		if(E) in = _mm_add_epi32(in, in4);
	}
	if(i < n) {
		// The last four pixels again, from n - 4 on: those already done
		// come out as they were (their depth equals the stored one, and
		// equal depths pass), so no pixel past the run is touched.
		__m128 a = prog_advance(s.a, step, n - 4);
		four(n - 4, prog_lane<RAST_Z>(a, step), prog_lane<RAST_U>(a, step), prog_lane<RAST_V>(a, step),
			prog_lane<RAST_I>(a, step));
	}
	s.a = prog_after(s.a, s.d, step, n);
}

#if RAST_AVX2
// The long spans eight pixels a step, in functions of their own compiled for
// AVX2.
#define RAST_AVX2_INLINE static inline __attribute__((target("avx2"), always_inline))

// What the eight-pixel steps of one span share.
struct rast_run8 {
	__m256 kz, ku, kv, ki;
	__m256i mu, mv, flat;
	__m128i shift;
	// (kept here: a pixel store could change tex.pixels, as far as the
	// compiler knows)
	const unsigned char *texels;
};

// The multipliers, masks and texture address of a polygon's or a span's
// eight-pixel steps; flat is left 0, for the caller to set where it applies.
RAST_AVX2_INLINE rast_run8 rast_run8_of(float range, const rast_tex &tex)
{
	rast_run8 k;
	k.kz = _mm256_set1_ps(65535.0f);
	k.ku = _mm256_set1_ps(tex.width);
	k.kv = _mm256_set1_ps(tex.height);
	k.ki = _mm256_set1_ps(range);
	k.mu = _mm256_set1_epi32(tex.xmask);
	k.mv = _mm256_set1_epi32(tex.ymask);
	k.flat = _mm256_setzero_si256();
	k.shift = _mm_cvtsi32_si128(tex.xshift);
	k.texels = tex.pixels;
	return k;
}

// -1 in the lanes whose depth z lies in [0, 1), NaN failing.
RAST_AVX2_INLINE __m256i depth_ok8(__m256i z)
{
	const __m256 zf = _mm256_castsi256_ps(z);
	return _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(zf, _mm256_setzero_ps(), _CMP_GE_OQ),
		_mm256_cmp_ps(zf, _mm256_set1_ps(1.0f), _CMP_LT_OQ)));
}

// Eight consecutive terms of lane L of the progression from a by step.
template<int L>
RAST_AVX2_INLINE __m256i prog_lane8(__m128 a, __m128i step)
{
	const __m256i first = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_shuffle_epi32(_mm_castps_si128(a), L * 0x55)));
	const __m256i d = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_shuffle_epi32(step, L * 0x55)));
	return _mm256_add_epi32(first, _mm256_mullo_epi32(d, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// Eight pixels' values p0 to p7 (each z, u, v, intensity), their bits lane
// by lane in z, u, v and in.
RAST_AVX2_INLINE void lanes8(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 p4, __m128 p5, __m128 p6,
	__m128 p7, __m256i &z, __m256i &u, __m256i &v, __m256i &in)
{
	// pixels k and k + 4 side by side, then the 4 x 4 transposition in
	// each half
	const __m256 q0 = _mm256_insertf128_ps(_mm256_castps128_ps256(p0), p4, 1);
	const __m256 q1 = _mm256_insertf128_ps(_mm256_castps128_ps256(p1), p5, 1);
	const __m256 q2 = _mm256_insertf128_ps(_mm256_castps128_ps256(p2), p6, 1);
	const __m256 q3 = _mm256_insertf128_ps(_mm256_castps128_ps256(p3), p7, 1);
	const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(q0, q1)), t1 = _mm256_castps_pd(_mm256_unpackhi_ps(q0, q1));
	const __m256d t2 = _mm256_castps_pd(_mm256_unpacklo_ps(q2, q3)), t3 = _mm256_castps_pd(_mm256_unpackhi_ps(q2, q3));
	z = _mm256_castpd_si256(_mm256_unpacklo_pd(t0, t2));
	u = _mm256_castpd_si256(_mm256_unpackhi_pd(t0, t2));
	v = _mm256_castpd_si256(_mm256_unpacklo_pd(t1, t3));
	in = _mm256_castpd_si256(_mm256_unpackhi_pd(t1, t3));
}

// Eight pixels' values from a on as span_step makes them, each the float sum
// of the one before and d, their bits lane by lane in z, u, v and in; a is
// left at the sum after the eighth.
RAST_AVX2_INLINE void sums8(__m128 &a, __m128 d, __m256i &z, __m256i &u, __m256i &v, __m256i &in)
{
	const __m128 p0 = a, p1 = _mm_add_ps(p0, d), p2 = _mm_add_ps(p1, d), p3 = _mm_add_ps(p2, d);
	const __m128 p4 = _mm_add_ps(p3, d), p5 = _mm_add_ps(p4, d), p6 = _mm_add_ps(p5, d), p7 = _mm_add_ps(p6, d);
	a = _mm_add_ps(p7, d);
	lanes8(p0, p1, p2, p3, p4, p5, p6, p7, z, u, v, in);
}

// The bytes or depth entries of eight pixels, from p on, or (Split) the
// first four from p on and the last four from p4 on.
template<bool Split>
RAST_AVX2_INLINE __m128i load8(const unsigned char *p, const unsigned char *p4)
{
	if(!Split) return _mm_loadl_epi64((const __m128i *)p);
	int a, b;
	memcpy(&a, p, 4);
	memcpy(&b, p4, 4);
	return _mm_insert_epi32(_mm_cvtsi32_si128(a), b, 1);
}
template<bool Split>
RAST_AVX2_INLINE void store8(unsigned char *p, unsigned char *p4, __m128i w)
{
	if(!Split) {
		_mm_storel_epi64((__m128i *)p, w);
		return;
	}
	const int a = _mm_cvtsi128_si32(w), b = _mm_extract_epi32(w, 1);
	memcpy(p, &a, 4);
	memcpy(p4, &b, 4);
}
template<bool Split>
RAST_AVX2_INLINE __m128i load8(const unsigned short *p, const unsigned short *p4)
{
	if(!Split) return _mm_loadu_si128((const __m128i *)p);
	long long b;
	memcpy(&b, p4, 8);
	return _mm_insert_epi64(_mm_loadl_epi64((const __m128i *)p), b, 1);
}
template<bool Split>
RAST_AVX2_INLINE void store8(unsigned short *p, unsigned short *p4, __m128i w)
{
	if(!Split) {
		_mm_storeu_si128((__m128i *)p, w);
		return;
	}
	const long long b = _mm_extract_epi64(w, 1);
	_mm_storel_epi64((__m128i *)p, w);
	memcpy(p4, &b, 8);
}

// The texels of eight pixels whose u and v have the bits u and v, a byte
// each in the low eight bytes (0 without texture).
template<bool T>
RAST_AVX2_INLINE __m128i texels8(const rast_run8 &k, __m256i u, __m256i v)
{
	if(!T) return _mm_setzero_si128();
	__m256i col = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(u), k.ku)), k.mu);
	__m256i row = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(v), k.kv)), k.mv);
	__m256i idx = _mm256_add_epi32(_mm256_sll_epi32(row, k.shift), col);
	// the texel indices read back from memory, one load each (eight
	// lanes are more than the moves out of the register are worth),
	// and each texel loaded straight into its byte
	alignas(32) volatile int ti[8];
	_mm256_store_si256((__m256i *)ti, idx);
	const unsigned char *tp = k.texels;
	__m128i w = _mm_cvtsi32_si128(tp[ti[0]]);
	w = _mm_insert_epi8(w, tp[ti[1]], 1);
	w = _mm_insert_epi8(w, tp[ti[2]], 2);
	w = _mm_insert_epi8(w, tp[ti[3]], 3);
	w = _mm_insert_epi8(w, tp[ti[4]], 4);
	w = _mm_insert_epi8(w, tp[ti[5]], 5);
	w = _mm_insert_epi8(w, tp[ti[6]], 6);
	return _mm_insert_epi8(w, tp[ti[7]], 7);
}

// The parts of eight pixels other than the texel, whose intensities have
// the bits in, as 32-bit lanes of 0 to 255: the texel's byte is added to
// them after packing, a byte add, whose result is the low 8 bits of the
// whole sum as rast_pixel makes it.
template<bool E>
RAST_AVX2_INLINE __m256i shades8(const rast_run8 &k, __m256i in)
{
	__m256i px = k.flat;
	if(E) px = _mm256_add_epi32(px, _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(in), k.ki)));
	return _mm256_and_si256(px, _mm256_set1_epi32(0xff));
}

// Eight pixels, whose values' bits are z, u, v and in: span_four's work,
// eight lanes wide. The pixels lie from pix and zp on, or (Split) the first
// four from there and the last four from pix4 and zp4 on. With Masked, only
// the pixels whose lane of draw is -1 may change, and with depth draw must
// leave out the depths outside [0, 1); without, every pixel is drawn.
template<bool Z, bool E, bool T, bool Masked, bool Split>
RAST_AVX2_INLINE void span_eight_at(const rast_run8 &k, unsigned char *pix, unsigned char *pix4,
	unsigned short *zp, unsigned short *zp4, __m256i z, __m256i u, __m256i v, __m256i in, __m256i draw)
{
	const __m256i px = shades8<E>(k, in);
	// depths (0 to 65534) and pixels as 16-bit values, each in pixel order;
	// a depth left out becomes 0xffff, which leaves its entry as it was
	__m256i dv = Z ? _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(z), k.kz)) : _mm256_setzero_si256();
	if(Z && Masked) dv = _mm256_blendv_epi8(_mm256_set1_epi32(0xffff), dv, draw);
	__m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi32(dv, px), _MM_SHUFFLE(3, 1, 2, 0));
	__m128i p16 = _mm256_extracti128_si256(both, 1);
	__m128i px8 = _mm_packus_epi16(p16, p16);
	__m128i draw16 = _mm_setzero_si128();
	if(Masked) draw16 = _mm_packs_epi32(_mm256_castsi256_si128(draw), _mm256_extracti128_si256(draw, 1));
	if(Z) {
		__m128i d16 = _mm256_castsi256_si128(both);
		__m128i old = load8<Split>(zp, zp4);
		// a depth passes when not above the stored one, which is then
		// the lesser of the two
		__m128i nz = _mm_min_epu16(d16, old);
		__m128i pass = _mm_cmpeq_epi16(nz, d16);
		// Where no depth of the eight passes, each entry keeps its value
		// (nz is the old one in every lane) and so does each pixel: nothing
		// is stored and the texels are not fetched. Only for all-drawn
		// groups (the progressions' runs, long spans mostly), which fail
		// together often enough for the branch to pay; it did not for the
		// masked groups of short spans (marlcrest-bench 1.5% slower).
		if(!Masked && _mm_testz_si128(pass, pass)) return;
		store8<Split>(zp, zp4, nz);
		if(T) px8 = _mm_add_epi8(px8, texels8<T>(k, u, v));
		if(Masked) pass = _mm_and_si128(pass, draw16);
		px8 = _mm_blendv_epi8(load8<Split>(pix, pix4), px8, _mm_packs_epi16(pass, pass));
	} else {
		if(T) px8 = _mm_add_epi8(px8, texels8<T>(k, u, v));
		if(Masked) px8 = _mm_blendv_epi8(load8<Split>(pix, pix4), px8, _mm_packs_epi16(draw16, draw16));
	}
	store8<Split>(pix, pix4, px8);
}

// Pixels i to i + 7 (span_eight_at).
template<bool Z, bool E, bool T, bool Masked>
RAST_AVX2_INLINE void span_eight(const rast_run8 &k, unsigned char *pix, unsigned short *zp, int i,
	__m256i z, __m256i u, __m256i v, __m256i in, __m256i draw)
{
	span_eight_at<Z, E, T, Masked, false>(k, pix + i, 0, Z ? zp + i : zp, 0, z, u, v, in, draw);
}

// Pixels i to i + 15, all drawn: span_eight's work for the eight from i on,
// whose values' bits are z, u, v and in, and the eight after them, whose
// values are those plus z8, u8, v8 and in8, packed, tested and stored
// sixteen at a time.
template<bool Z, bool E, bool T>
RAST_AVX2_INLINE void span_sixteen(const rast_run8 &k, unsigned char *pix, unsigned short *zp, int i,
	__m256i z, __m256i u, __m256i v, __m256i in, __m256i z8, __m256i u8, __m256i v8, __m256i in8)
{
	const __m128i w = _mm_unpacklo_epi64(texels8<T>(k, u, v),
		texels8<T>(k, _mm256_add_epi32(u, u8), _mm256_add_epi32(v, v8)));
	// pixels and depths as 16-bit values in pixel order, then bytes
	const __m256i p16 = _mm256_permute4x64_epi64(
		_mm256_packus_epi32(shades8<E>(k, in), shades8<E>(k, _mm256_add_epi32(in, in8))), _MM_SHUFFLE(3, 1, 2, 0));
	__m128i px16 = _mm_packus_epi16(_mm256_castsi256_si128(p16), _mm256_extracti128_si256(p16, 1));
	if(T) px16 = _mm_add_epi8(px16, w);
	if(Z) {
		const __m256i dv0 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(z), k.kz));
		const __m256i dv1 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(_mm256_add_epi32(z, z8)), k.kz));
		const __m256i d16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(dv0, dv1), _MM_SHUFFLE(3, 1, 2, 0));
		const __m256i old = _mm256_loadu_si256((const __m256i *)(zp + i));
		// a depth passes when not above the stored one, which is then
		// the lesser of the two
		const __m256i nz = _mm256_min_epu16(d16, old);
		_mm256_storeu_si256((__m256i *)(zp + i), nz);
		const __m256i pass = _mm256_cmpeq_epi16(nz, d16);
		const __m128i pass8 = _mm_packs_epi16(_mm256_castsi256_si128(pass), _mm256_extracti128_si256(pass, 1));
		px16 = _mm_blendv_epi8(_mm_loadu_si128((const __m128i *)(pix + i)), px16, pass8);
	}
	_mm_storeu_si128((__m128i *)(pix + i), px16);
}

// Pixels i to i + full - 1 from pix and zp on (full a multiple of eight),
// and then, with ends and end above full, the eight that end before pixel
// i + end: pixels of one progression run whose first values (at pixel i)
// have the bits a, each lane stepping by step (span_prog), all drawn. The
// eight that end the run come again over pixels already drawn, which come
// out as they were (their depth equals the stored one, and equal depths
// pass), so no pixel from i + end on is touched. Sixteen: two groups at a
// time where they can (span_wide's long runs).
template<bool Z, bool E, bool T, bool Sixteen>
RAST_AVX2_INLINE void prog_groups(const rast_run8 &k, unsigned char *pix, unsigned short *zp, int i, __m128 a,
	__m128i step, int full, int end, bool ends)
{
	const __m256i all = _mm256_set1_epi32(-1);
	__m256i z = prog_lane8<RAST_Z>(a, step), u = prog_lane8<RAST_U>(a, step);
	__m256i v = prog_lane8<RAST_V>(a, step), in = prog_lane8<RAST_I>(a, step);
	const __m128i d8 = _mm_slli_epi32(step, 3);
	const __m256i z8 = _mm256_set1_epi32(_mm_cvtsi128_si32(d8));
	const __m256i u8 = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_shuffle_epi32(d8, 0x55)));
	const __m256i v8 = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_shuffle_epi32(d8, 0xaa)));
	const __m256i in8 = _mm256_set1_epi32(_mm_cvtsi128_si32(_mm_shuffle_epi32(d8, 0xff)));
	int j = i;
	if(Sixteen) {
		for(; j + 16 <= i + full; j += 16) {
			span_sixteen<Z, E, T>(k, pix, zp, j, z, u, v, in, z8, u8, v8, in8);
			if(Z) z = _mm256_add_epi32(z, _mm256_add_epi32(z8, z8));
			if(T) {
				u = _mm256_add_epi32(u, _mm256_add_epi32(u8, u8));
				v = _mm256_add_epi32(v, _mm256_add_epi32(v8, v8));
			}
			if(E) in = _mm256_add_epi32(in, _mm256_add_epi32(in8, in8));
		}
	}
	// (after the pairs, at most one group is left)
	for(; j < i + full; j += 8) {
		span_eight<Z, E, T, false>(k, pix, zp, j, z, u, v, in, all);
		if(Z) z = _mm256_add_epi32(z, z8);
		if(T) {
			u = _mm256_add_epi32(u, u8);
			v = _mm256_add_epi32(v, v8);
		}
		if(E) in = _mm256_add_epi32(in, in8);
		if(Sixteen) break;
	}
	if(ends && full < end) {
		// The lanes hold the terms from full on; these are 8 - (end - full)
		// terms before, still in the run, whose bits the lanes less as many
		// steps are.
		const __m128i back = _mm_mullo_epi32(step, _mm_set1_epi32(8 - (end - full)));
		span_eight<Z, E, T, false>(k, pix, zp, i + end - 8, _mm256_sub_epi32(z, _mm256_broadcastd_epi32(back)),
			_mm256_sub_epi32(u, _mm256_broadcastd_epi32(_mm_shuffle_epi32(back, 0x55))),
			_mm256_sub_epi32(v, _mm256_broadcastd_epi32(_mm_shuffle_epi32(back, 0xaa))),
			_mm256_sub_epi32(in, _mm256_broadcastd_epi32(_mm_shuffle_epi32(back, 0xff))), all);
	}
}

// n pixels (at least 8) from pix and zp on, with the values span_step's sums
// give them, in groups of eight (two at a time where they can), leaving s.a
// at the pixel after the last. Where every lane's progression (span_prog)
// reaches eight pixels or more, its terms give the values of as many groups
// as it covers. The group where a progression leaves its binade, and the
// pixels where none reaches eight, are made of float sums (sums8); from the
// sum after them the progressions are asked again. So the loop leaves the
// groups only at the span's end, where the last pixels are drawn as the
// span's last eight: again, those drawn already, where one run covers all
// eight (their depth equals the stored one, and equal depths pass); else
// with those left out.
template<bool Z, bool E, bool T>
__attribute__((target("avx2"), noinline)) static void span_wide(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, float range, const rast_tex &tex)
{
	rast_run8 k = rast_run8_of(range, tex);
	k.flat = _mm256_set1_epi32(rast_flat_byte<E, T>(s));
	const __m256i all = _mm256_set1_epi32(-1);
	const __m128 d = s.d;
	__m128 a = s.a;
	int i = 0;
	for(;;) {
		__m128i step;
		const int run = span_prog<Z, E, T>(a, d, n - i, step);
		if(run >= 8) {
			const int full = run & ~7;
			const bool last = run == n - i;
			// The depths of a run share one sign and exponent, so all of
			// them lie in [0, 1) or none does; the runs that fail are
			// skipped.
			if(!Z || rast_z_ok(a)) {
				// where the run ends the span, its last eight pixels again
				prog_groups<Z, E, T, true>(k, pix, zp, i, a, step, full, run, last);
			}
			if(last) {
				a = prog_after(a, d, step, run);
				break;
			}
			// the sum after the last term drawn
			a = prog_after(a, d, step, full);
			i += full;
			if(full == run) continue;
		}
		// Eight pixels of sums from i on: past the run's end, or the last.
		__m256i z, u, v, in;
		__m128 after = a;
		sums8(after, d, z, u, v, in);
		__m256i draw = all;
		if(Z) draw = depth_ok8(z);
		const int left = n - i;
		if(left >= 8) {
			span_eight<Z, E, T, true>(k, pix, zp, i, z, u, v, in, draw);
			a = after;
			i += 8;
			if(i == n) break;
			continue;
		}
		// The last 1 to 7 pixels, as lanes 8 - left to 7 of the eight that
		// end the span; the lanes before them, drawn already, are left out.
		alignas(32) float sum[4][8];
		_mm256_store_si256((__m256i *)sum[RAST_Z], z);
		_mm256_store_si256((__m256i *)sum[RAST_U], u);
		_mm256_store_si256((__m256i *)sum[RAST_V], v);
		_mm256_store_si256((__m256i *)sum[RAST_I], in);
		const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
		const __m256i from = _mm256_sub_epi32(lane, _mm256_set1_epi32(8 - left));
		draw = _mm256_and_si256(_mm256_permutevar8x32_epi32(draw, from), _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(7 - left)));
		span_eight<Z, E, T, true>(k, pix, zp, n - 8, _mm256_permutevar8x32_epi32(z, from),
			_mm256_permutevar8x32_epi32(u, from), _mm256_permutevar8x32_epi32(v, from),
			_mm256_permutevar8x32_epi32(in, from), draw);
		// the sum after the last pixel, pixel left of the eight
		a = _mm_setr_ps(sum[RAST_Z][left], sum[RAST_U][left], sum[RAST_V][left], sum[RAST_I][left]);
		break;
	}
	s.a = a;
}

// span_quad eight pixels wide: pixels 0 to 7 from pix and zp on, the first
// n of them drawn, the others read and written back unchanged; a holds the
// first pixel's values, and is left at the pixel after the eighth.
template<bool Z, bool E, bool T>
RAST_AVX2_INLINE void span_oct(unsigned char *pix, unsigned short *zp, int n, __m128 &a, __m128 d,
	const rast_run8 &k)
{
	__m256i z, u, v, in;
	sums8(a, d, z, u, v, in);
	// -1 for the pixels drawn; with depth, those whose depth lies in
	// [0, 1), NaN failing
	__m256i draw = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
	if(Z) draw = _mm256_and_si256(draw, depth_ok8(z));
	span_eight<Z, E, T, true>(k, pix, zp, 0, z, u, v, in, draw);
}

// Two groups of four pixels, q's and b's, at once, as span_quad would fill
// each: the first four lanes are q's pixels, the last four b's. They are
// groups of two rows of one polygon, which share no pixel or depth entry.
template<bool Z, bool E, bool T>
RAST_AVX2_INLINE void span_pair(const rast_quad &q, const rast_quad &b, rast_run8 &k)
{
	const __m128 q1 = _mm_add_ps(q.a, q.d), q2 = _mm_add_ps(q1, q.d), q3 = _mm_add_ps(q2, q.d);
	const __m128 b1 = _mm_add_ps(b.a, b.d), b2 = _mm_add_ps(b1, b.d), b3 = _mm_add_ps(b2, b.d);
	__m256i z, u, v, in;
	lanes8(q.a, q1, q2, q3, b.a, b1, b2, b3, z, u, v, in);
	const __m256i n = _mm256_setr_m128i(_mm_set1_epi32(q.n), _mm_set1_epi32(b.n));
	__m256i draw = _mm256_cmpgt_epi32(n, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
	if(Z) draw = _mm256_and_si256(draw, depth_ok8(z));
	if(!E || !T) k.flat = _mm256_setr_m128i(_mm_set1_epi32(q.flat), _mm_set1_epi32(b.flat));
	span_eight_at<Z, E, T, true, true>(k, q.pix, b.pix, q.zp, b.zp, z, u, v, in, draw);
}

// The shortest span for which span_short8 asks the progressions first: the
// float sums of eight pixels are a chain of eight adds, which the next group
// waits for, while the progressions' terms come at once; asking costs about
// as much as two groups' sums (marlcrest-bench, tried from 13 to 53 pixels,
// ran fastest from 37 on).
enum { RAST_SHORT_PROG = 37 };

// span_short with groups of eight, for spans of up to RAST_SHORT_WIDE
// pixels: the pixels up to the next multiple of four lie in the row and tile,
// so a group of eight is taken where at least five pixels are left. A group
// of four is kept in r.quad until another comes, and the two are filled
// together (span_pair); rows_close fills the last. A span of RAST_SHORT_PROG
// pixels or more whose every lane's progression reaches its end (span_prog)
// is filled from the progressions' terms, which are the sums' values, as
// span_wide fills its runs, its last pixels as the span's last eight.
template<bool Z, bool E, bool T>
static inline __attribute__((target("avx2"))) void span_short8(rast_rows<T> &r, unsigned short *zp,
	const rast_span &s)
{
	rast_run8 &k = r.k8;
	const int flat = rast_flat_byte<E, T>(s);
	if(!E || !T) k.flat = _mm256_set1_epi32(flat);
	if(s.count >= RAST_SHORT_PROG) {
		__m128i step;
		if(span_prog<Z, E, T>(s.a, s.d, s.count, step) == s.count) {
			// the depths of a run all lie in [0, 1) or none does
			if(!Z || rast_z_ok(s.a)) {
				prog_groups<Z, E, T, false>(k, s.pix, zp, 0, s.a, step, s.count & ~7, s.count, true);
			}
			return;
		}
	}
	rast_quad last = {s.pix, zp, s.a, s.d, s.count, flat};
	while(last.n > 4) {
		span_oct<Z, E, T>(last.pix, last.zp, last.n, last.a, s.d, k);
		if(last.n <= 8) return;
		last.pix += 8;
		if(Z) last.zp += 8;
		last.n -= 8;
	}
	if(!r.quad.n) {
		r.quad = last;
		return;
	}
	span_pair<Z, E, T>(r.quad, last, k);
	r.quad.n = 0;
}
#endif

// Where no progression reaches this far, span_step makes this many sums
// before the next try.
enum { RAST_STEP_RUN = 8 };

template<bool Z, bool E, bool T>
static inline void span_run(unsigned char *pix, unsigned short *zp, int n, rast_span &s, float range, const rast_tex &tex)
{
#if RAST_AVX2
	if(n >= 8 && mgl_rast_wide > 0) {
		span_wide<Z, E, T>(pix, zp, n, s, range, tex);
		return;
	}
#endif
	while(n >= 4) {
		__m128i step;
		int k = span_prog<Z, E, T>(s.a, s.d, n, step);
		if(k < 4) {
			k = n < RAST_STEP_RUN ? n : RAST_STEP_RUN;
			span_step<Z, E, T>(pix, zp, k, s, range, tex);
		} else {
			if(Z && !rast_z_ok(s.a)) {
				// every depth of the run fails the range test
				s.a = prog_after(s.a, s.d, step, k);
			} else {
				span_packed<Z, E, T>(pix, zp, k, s, step, range, tex);
			}
		}
		pix += k;
		if(Z) zp += k;
		n -= k;
	}
	span_step<Z, E, T>(pix, zp, n, s, range, tex);
}
#else
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_run(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, float range, const rast_tex &tex)
{
	float z = s.a.f[RAST_Z], in = s.a.f[RAST_I], u = s.a.f[RAST_U], v = s.a.f[RAST_V];
	for(int i = 0; i < n; i++) {
		if(Z) {
			// Written so that a NaN depth fails too.
			if(!(z >= 0.0f && z < 1.0f)) goto next;
			unsigned short d = rast_depth(z);
			if(d > zp[i]) goto next;
			zp[i] = d;
		}
		{
			int b = T ? rast_texel(tex, u, v) : s.base;
			int sh = E ? rast_trunc(range * in) : s.shade;
			pix[i] = rast_pixel(b, sh);
		}
next:
		if(Z) z += s.d.f[RAST_Z];
		if(E) in += s.d.f[RAST_I];
		if(T) {
			u += s.d.f[RAST_U];
			v += s.d.f[RAST_V];
		}
	}
	s.a.f[RAST_Z] = z;
	s.a.f[RAST_I] = in;
	s.a.f[RAST_U] = u;
	s.a.f[RAST_V] = v;
}
#endif

// Fills the rest of one set-up span, split where it runs into the next
// depth tile. On x86-64 a call of its own: in the triangle filler compiled
// for AVX2, which takes in all it calls, its loop's registers would crowd
// those of the row loop (field/zet 5.04 to 4.70 ns a pixel, the hall 0.168
// to 0.160 ms a frame, with it out of line; the SSE2 filler, which called
// span_run already, is as fast either way).
#if RAST_AVX2
#define RAST_FILL_INLINE __attribute__((noinline))
#else
#define RAST_FILL_INLINE inline
#endif
template<bool Z, bool E, bool T>
static RAST_FILL_INLINE void span_fill(const rast_frame &f, rast_span &s, float range, const rast_tex &tex)
{
	if(!Z) {
		span_run<Z, E, T>(s.pix, 0, s.count, s, range, tex);
		return;
	}
	while(s.count > 0) {
		int off = s.p & (MGL_ZTILE_SIZE - 1);
		int n = MGL_ZTILE_SIZE - off;
		if(n > s.count) n = s.count;
		span_run<Z, E, T>(s.pix, f.ztiles[s.p >> MGL_ZTILE_SHIFT] + off, n, s, range, tex);
		s.pix += n;
		s.p += n;
		s.count -= n;
	}
}
#endif
