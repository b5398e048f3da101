// palman: turns the scene's base colours into one 256-entry palette in which
// every colour owns a run of shades from black up to itself. When the colours
// do not fit with at least 8 shades each, they are reduced to fewer base
// colours and every colour maps to its nearest one.

/** @file palman.h
 * The palette manager: one per program. Register the scene's colours, build
 * once, upload palm_palette() and pass palm_color_range() - 1 to
 * mgl_color_range(); a colour's index for mgl_index() is palm_color_base().
 * Components are 0 to 255 (their low 8 bits are used). Every run shades from
 * black (its first entry, the colour index) up to its colour.
 */
#ifndef PALMAN_H_
#define PALMAN_H_

/** Empties the colour list; the built palette stays until the next build. */
void palm_clear();
/** Registers a flat colour (a material's), repeats included: up to 32
 * registrations each get a run of their own.
 * @return 0, or -1 when memory runs out (the colour is then not listed). */
int palm_add_color(int r, int g, int b);
/** Registers one texel's colour, counting its uses so that a reduction
 * favours the colours covering most texels; a repeated colour adds no entry.
 * @return 0, or -1 when memory runs out. */
int palm_add_texel(int r, int g, int b);
/** The list position of the colour's first registration, or -1. */
int palm_color_index(int r, int g, int b);
/** Builds the palette. With up to 32 registrations each gets a run of
 * 256 / count entries (at least 8) in registration order; with more, the
 * colours are reduced to at most 32 base colours (in CIELAB, weighted by
 * use), each registered colour maps to its nearest, and a line
 * "palette: N colours reduced to B base colours of S shades" goes to
 * standard error. @return the palette entries filled, or -1 for an empty
 * list (nothing changes). */
int palm_build();
/** The built palette: red, green, blue bytes (0 to 255) per entry. */
unsigned char *palm_palette();
/** Entries filled by the last build (0 before one). */
int palm_palette_size();
/** The colour index of a registered colour: the first entry of the run it
 * maps to; -1 when the colour was never registered, 0 before a build. */
int palm_color_base(int r, int g, int b);
/** As palm_color_base(), but a colour never registered gets the run of its
 * nearest base colour (0 before a build): for converting images. */
int palm_texel_base(int r, int g, int b);
/** Entries per run, from the last build (0 before one). */
int palm_color_range();

#endif
