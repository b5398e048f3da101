// fixedp: the renderer's number type and its named constants.

/** @file fixedp.h
 * The renderer's number type, single-precision float, and five constants of
 * it for callers that want names: 0, 1, 0.5, 0.1 and 255.
 */
#ifndef FIXEDP_H_
#define FIXEDP_H_

typedef float fixed;

extern const fixed fixed_zero;
extern const fixed fixed_one;
extern const fixed fixed_half;
extern const fixed fixed_tenth;
extern const fixed fixed_255;

#endif
