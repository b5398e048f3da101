// fixedp: the renderer's number type and its named constants.
#ifndef FIXEDP_H_
#define FIXEDP_H_

typedef float fixed;

extern const fixed fixed_zero;
extern const fixed fixed_one;
extern const fixed fixed_half;
extern const fixed fixed_tenth;
extern const fixed fixed_255;

#endif
