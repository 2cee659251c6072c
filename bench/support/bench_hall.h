// bench_hall.h: the large map the drawing benchmarks share: one hall with a grid of pillars of
// a few heights (over 10,000 faces at 48 a side), lit from above, as map text for the compiler.
#pragma once

#include <string>

#define BENCH_HALL_GRID    48       // pillars a side
#define BENCH_HALL_SPACING 128

// The hall's text; with a player start, at (64, 64) between four pillars, for a game to run on.
std::string Bench_HallMapText(bool player_start);
