// The glyph atlas and sign-text checks, run on the GDI rasteriser (under wine, "Bahnschrift" is substituted).
#include "tests/render/glyphs_test.cpp"
