// Small helpers of the world script.

// Whether the program gives the script the root function or class `name`.
function has_api(name) { return name in getroottable() }

function pick(list) { return list[rndi(0, list.len() - 1)] }

function clampf(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v) }
