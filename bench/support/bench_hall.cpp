// bench_hall.cpp: the pillar hall of the drawing benchmarks.
#include "bench/support/bench_hall.h"

#include <stdio.h>

std::string Bench_HallMapText(bool player_start) {
    std::string text = "vis full\ntexture wall 64 64 bricks 80 90\n"
                       "texture pillar 32 32 checker 100 120\ntexture floor 64 64 noise 20 30\n"
                       "entity worldspawn\n  light 60\n";
    // 48 * 128 / 2 + 128 = 3200, so the hall spans -3200..3200 and the solid box around it adds 64
    // on each side.
    int half = BENCH_HALL_GRID * BENCH_HALL_SPACING / 2 + 128;
    char line[256];
    snprintf(line, sizeof(line), "  box solid %d %d -64  %d %d 640  wall\n", -half - 64,
             -half - 64, half + 64, half + 64);
    text += line;
    snprintf(line, sizeof(line), "  box empty %d %d 0  %d %d 576\n", -half, -half, half, half);
    text += line;
    // Heights from a fixed seed, so every run draws the same hall.
    unsigned seed = 12345;
    for (int i = 0; i < BENCH_HALL_GRID; i++)
        for (int j = 0; j < BENCH_HALL_GRID; j++) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
            // low bits of such a generator repeat quickly, hence the shift by 16; the remainder
            // 0..4 gives heights of 64 to 320, below the ceiling at 576.
            seed = seed * 1103515245u + 12345u;
            int x = -half + 128 + i * BENCH_HALL_SPACING, y = -half + 128 + j * BENCH_HALL_SPACING;
            int height = 64 + (int)((seed >> 16) % 5) * 64;
            snprintf(line, sizeof(line), "  box solid %d %d 0  %d %d %d  pillar\n", x, y, x + 32,
                     y + 32, height);
            text += line;
        }
    text += "end\n";
    // The two bits of i pick the signs, one light per quarter: i = 1 gives (1600, -1600).
    for (int i = 0; i < 4; i++) {
        snprintf(line, sizeof(line), "entity light\n  origin %d %d 500\n  light 600\nend\n",
                 i & 1 ? half / 2 : -half / 2, i & 2 ? half / 2 : -half / 2);
        text += line;
    }
    if (player_start)
        text += "entity info_player_start\n  origin 64 64 24\n  angle 0\nend\n";
    return text;
}
