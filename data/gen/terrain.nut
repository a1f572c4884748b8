// The land of a world: its kind's recipe of fractal and fast noise, Voronoi hills or
// plateaus, faults and craters; then water and lava below their levels and the
// ground and surface types by height and slope.

// Ranges are [low, high] drawn per world. Heights are in cells; `sea` and `snow` are
// fractions of the land's height range.
world_kinds <- {
  hills = {
    title = "Hill", palettes = ["temperate", "autumn"], sky = "normal",
    height = [22.0, 32.0], tile = 4, octaves = 7, persistence = 0.5, detail = 5.0, roughness = 0.55,
    hills = [5.0, 12.0], plateaus = null, faults = [2, 4], craters = [0, 2],
    erosion = 12000,
    sea = 0.36, snow = 0.88, villages = [2, 4], lava = false
  },
  mountains = {
    title = "Mountain", palettes = ["frost", "temperate"], sky = "normal",
    height = [38.0, 52.0], tile = 2, octaves = 8, persistence = 0.55, detail = 8.0, roughness = 0.6,
    hills = [10.0, 22.0], plateaus = null, faults = [3, 6], craters = [0, 1],
    erosion = 16000,
    sea = 0.2, snow = 0.62, villages = [1, 2], lava = false
  },
  islands = {
    title = "Island", palettes = ["temperate", "marsh"], sky = "normal",
    height = [20.0, 28.0], tile = 4, octaves = 6, persistence = 0.5, detail = 4.0, roughness = 0.5,
    hills = [4.0, 14.0], plateaus = null, faults = [1, 2], craters = [0, 1],
    erosion = 10000,
    sea = 0.55, snow = 0.97, villages = [2, 3], lava = false
  },
  mesas = {
    title = "Mesa", palettes = ["desert"], sky = "normal",
    height = [10.0, 16.0], tile = 4, octaves = 6, persistence = 0.45, detail = 3.0, roughness = 0.5,
    hills = null, plateaus = [4, 14.0, 24.0], faults = [2, 5], craters = [1, 3],
    erosion = 8000,
    sea = 0.10, snow = 2.0, villages = [2, 4], lava = false
  },
  volcanic = {
    title = "Volcanic", palettes = ["volcanic"], sky = "normal",
    height = [24.0, 34.0], tile = 4, octaves = 7, persistence = 0.55, detail = 6.0, roughness = 0.6,
    hills = [8.0, 20.0], plateaus = null, faults = [3, 5], craters = [3, 6],
    erosion = 12000,
    sea = 0.22, snow = 0.95, villages = [1, 2], lava = true
  },
  marsh = {
    title = "Marsh", palettes = ["marsh"], sky = "normal",
    height = [8.0, 12.0], tile = 8, octaves = 6, persistence = 0.5, detail = 3.0, roughness = 0.45,
    hills = [2.0, 6.0], plateaus = null, faults = [0, 1], craters = [0, 2],
    erosion = 4000,
    sea = 0.45, snow = 2.0, villages = [2, 3], lava = false
  }
}
// The kinds in a fixed order for random picks.
kind_order <- ["hills", "mountains", "islands", "mesas", "volcanic", "marsh"]

// Shapes the heights; returns the levels the later steps use.
function build_land(k) {
  reseed_noise()
  add_simplex_noise(0.0, rndf(k.height[0], k.height[1]), k.tile, k.octaves, k.persistence)
  add_fast_noise(0.0, k.detail, land_ramp("soil"), GT_SOIL, 255, k.roughness)
  if (k.hills != null) add_voronoi_hills(8, k.hills[0], k.hills[1], rndf(0.7, 1.0))
  if (k.plateaus != null)
    gen_voronoi_faults(k.plateaus[0], 0.0, rndf(k.plateaus[1], k.plateaus[2]), 0.5, 2, 3, 0.35)

  local faults = rndi(k.faults[0], k.faults[1])
  for (local i = 0; i < faults; i++) {
    local dir = make_dir_xz(frnd())
    gen_fault(hmfrnd(), hmfrnd(), dir[0], dir[2], rndf(6.0, 16.0), rndf(0.3, 0.7), rndf(8.0, 24.0),
              land_ramp("rock"), GT_ROCK)
  }

  local craters = []
  local count = rndi(k.craters[0], k.craters[1])
  for (local i = 0; i < count; i++) {
    local c = { x = hmfrnd(), z = hmfrnd(), r = rndf(7.0, 16.0) }
    gen_crater(c.x, c.z, c.r, rndf(0.3, 0.55))
    craters.append(c)
  }

  erode_land(k)
  local half = recenter_hmap()
  return {
    half = half, sea = -half + 2.0 * half * k.sea, snow = -half + 2.0 * half * k.snow, craters = craters
  }
}

// Rain wears gullies into the slopes and fans out below them; the painting that
// follows colours the land by its new shape.
function erode_land(k) {
  if (!has_api("gen_droplet_erosion") || k.erosion <= 0) return
  gen_droplet_erosion(k.erosion, { Kq = 4.0, Kr = 0.5, Kd = 0.05, Kw = 0.01, reactionTime = 0.0 })
}

// Water up to the sea level; lava pools in the craters of volcanic worlds.
function flood_land(land, k) {
  if (!has_api("apply_water_mask") || !has_api("HmapMask")) return
  local sea = land.sea
  apply_water_mask(HmapMask.fromHeight(), function(depth, h) { return h < sea ? sea - h : 0.0 })
  if (!k.lava || land.craters.len() == 0) return

  local heights = HmapMask.fromHeight()
  local lava = HmapMask(0.0)
  foreach (c in land.craters) {
    local level = get_average_circle_height(c.x, c.z, c.r * 0.5) + 1.2
    lava.processRect(c.x - c.r, c.z - c.r, c.x + c.r, c.z + c.r, function(x, z, old) {
      local h = heights.getraw(x, z)
      return h < level ? h - level : old
    })
  }
  apply_water_mask(lava, function(depth, v) { return v < 0.0 ? v : depth })
}

// Ground and surface types with their colours, by height and slope: sand on the
// shores and the sea floor, rock on steep land, snow above the snow line, grass (or
// ash on volcanic worlds) elsewhere.
function paint_land(land, k) {
  if (!has_api("repaint_land") || !has_api("HmapMask")) return
  local pal = cur_palette()
  if (pal == null) return
  local heights = HmapMask.fromHeight()
  local flat = HmapMask.fromSlope()
  local beach = land.sea + 0.8
  local snow = land.snow
  local span = snow - beach > 1.0 ? snow - beach : 1.0
  local ash = k.lava
  repaint_land(function(x, z, colour, top) {
    local h = heights.getraw(x, z)
    local f = flat.getraw(x, z)
    if (f < 0.72) return [f < 0.55 ? pal.rockDark : pal.rock, GT_ROCK]
    if (h < beach) return [pal.sand, GT_SAND]
    if (h > snow) return [pal.rock, GT_ROCK, pal.snow, ST_SNOW]
    if (ash) return [pal.soilDark, GT_SOIL, pal.ash, ST_ASH]
    return [pal.soil, GT_SOIL, lerpcolor(pal.grass, pal.grassDry, (h - beach) / span), ST_GRASS]
  })
}
