// The module's houses: the building piece queued for each house cell the land
// renderer hands over.
#pragma once

namespace HeightmapData {
struct Surface;
}

// Called while the land mesh is built for every house cell in the drawn area, with
// the cell's record and its unwrapped coordinates; queues the cell's piece.
__attribute__((visibility("hidden"))) void render_building(HeightmapData::Surface* cell, int x, int z);
