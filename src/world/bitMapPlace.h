// Signed distance fields of bit maps as height masks: the noisy chamfer transform and
// the ring search. The randomised BitMap methods (randomFill, randomExpand,
// placePoints, placeCircles) are declared with the class in bitMap.h.
#pragma once

struct BitMap;
struct HmapMask;

// Noisy chamfer distance to the region border, positive inside; draws from
// game_rnd_seed. A uniform map gives +1 (cell (0, 0) set) or -1 everywhere.
HmapMask* make_skeleton_map(BitMap* map, float noise);
// Distance to the nearest cell of the other state found by the ring search, minus 0.5,
// positive inside; no draws.
HmapMask* fast_skeleton_map(BitMap* map);
