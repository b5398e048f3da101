// palman: turns the scene's base colours into one 256-entry palette in which
// every colour owns a run of shades from black up to itself. When the colours
// do not fit with at least 8 shades each, they are reduced to fewer base
// colours and every colour maps to its nearest one.
#ifndef PALMAN_H_
#define PALMAN_H_

void palm_clear();
int palm_add_color(int r, int g, int b);
int palm_add_texel(int r, int g, int b);
int palm_color_index(int r, int g, int b);
int palm_build();
unsigned char *palm_palette();
int palm_palette_size();
int palm_color_base(int r, int g, int b);
int palm_texel_base(int r, int g, int b);
int palm_color_range();

#endif
