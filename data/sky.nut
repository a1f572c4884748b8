// The sky palette: get_sky_colors(elevation, skyName) gives ten [r, g, b] colours for
// the sun's elevation in degrees, mixed between key elevations and tinted by the
// world's sky name. The colours, in order:
//   0 fog colour, 1 fog colour added with distance, 2 fog extinction per channel,
//   3 zenith, 4 horizon, 5 sun glow, 6 sun disc, 7 sun light, 8 sky light, 9 ground light.

local keys = [
  { e = -18, c = [[0.02, 0.03, 0.06], [0.01, 0.01, 0.02], [0.45, 0.15, 0.06], [0.005, 0.01, 0.03],
                  [0.02, 0.03, 0.06], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0.03, 0.04, 0.08], [0.01, 0.01, 0.02]] },
  { e = -4,  c = [[0.2, 0.15, 0.2], [0.15, 0.08, 0.05], [0.45, 0.15, 0.06], [0.08, 0.1, 0.25],
                  [0.5, 0.3, 0.25], [0.6, 0.25, 0.1], [0.5, 0.2, 0.05], [0.1, 0.05, 0.03], [0.15, 0.15, 0.25], [0.05, 0.04, 0.04]] },
  { e = 2,   c = [[0.6, 0.45, 0.4], [0.4, 0.2, 0.1], [0.45, 0.15, 0.06], [0.2, 0.3, 0.6],
                  [0.95, 0.55, 0.3], [1.2, 0.6, 0.2], [4, 2, 0.8], [1.2, 0.7, 0.4], [0.35, 0.35, 0.45], [0.15, 0.1, 0.08]] },
  { e = 15,  c = [[0.7, 0.75, 0.85], [0.2, 0.15, 0.1], [0.45, 0.15, 0.06], [0.25, 0.45, 0.85],
                  [0.75, 0.8, 0.9], [0.8, 0.6, 0.4], [6, 5, 4], [1.6, 1.45, 1.3], [0.45, 0.5, 0.6], [0.2, 0.18, 0.15]] },
  { e = 60,  c = [[0.75, 0.82, 0.95], [0.1, 0.1, 0.1], [0.45, 0.15, 0.06], [0.2, 0.4, 0.9],
                  [0.7, 0.8, 0.95], [0.5, 0.5, 0.45], [8, 8, 7], [1.8, 1.75, 1.65], [0.5, 0.55, 0.65], [0.22, 0.2, 0.18]] },
]

// Per-channel tints by sky name; unknown names look normal. Extinction is not tinted.
local tints = {
  normal = [1.0, 1.0, 1.0],
  red = [1.3, 0.6, 0.45],
  dark = [0.4, 0.4, 0.5],
}

function get_sky_colors(elevation, skyName) {
  local lo = keys[0], hi = keys[keys.len() - 1]
  local t = 0.0
  if (elevation <= lo.e) {
    hi = lo
  } else if (elevation >= hi.e) {
    lo = hi
  } else {
    for (local i = 1; i < keys.len(); i++) {
      if (elevation <= keys[i].e) {
        lo = keys[i - 1]
        hi = keys[i]
        t = (elevation - lo.e).tofloat() / (hi.e - lo.e)
        break
      }
    }
  }
  local tint = (skyName in tints) ? tints[skyName] : tints.normal
  local out = []
  for (local k = 0; k < 10; k++) {
    local col = []
    for (local ch = 0; ch < 3; ch++) {
      local v = lo.c[k][ch] + (hi.c[k][ch] - lo.c[k][ch]) * t
      col.append(k == 2 ? v : v * tint[ch])
    }
    out.append(col)
  }
  return out
}
