// fixedp: the renderer's number type and its named constants.
#include "fixedp.h"

const fixed fixed_zero = 0.0f;
const fixed fixed_one = 1.0f;
const fixed fixed_half = 0.5f;
const fixed fixed_tenth = 0.1f;
const fixed fixed_255 = 255.0f;
