// The game's sound events: which sound plays for each of the 50 events, at what
// volume and over what distance, and the chaining of the universe-map music.

local function sample(name, max, flags, volume, minDist = 4.0, maxDist = 256.0) {
  local s = load_sample("sound/" + name + ".wav", max, flags)
  if (s) {
    set_sample_volume(s, volume)
    if (flags & SNDF_3D) set_sample_dist(s, minDist, maxDist)
  }
  return s
}

// A fresh playback of s at volume v, with a little random spread when spread > 0.
local function channel(s, v = 1.0, spread = 0.0) {
  if (!s) return 0
  local ch = get_channel(s)
  if (ch && (v != 1.0 || spread > 0.0)) {
    local k = spread > 0.0 ? 1.0 - spread * (game_rnd() % 1000) / 1000.0 : 1.0
    set_channel_volume(ch, v * k)
  }
  return ch
}

::sounds <- {
  portal      = sample("portal", 2, SNDF_3D, 0.8, 6.0)
  portal_loop = sample("portal_loop", 4, SNDF_3D | SNDF_LOOP, 0.5, 4.0, 96.0)
  chime       = sample("chime", 4, 0, 0.7)
  chime3d     = sample("chime", 6, SNDF_3D, 0.7)
  hit         = sample("hit", 6, SNDF_3D, 0.9)
  hit2d       = sample("hit", 2, 0, 0.8)
  cast        = sample("cast", 6, SNDF_3D, 0.8)
  missile     = sample("missile_loop", 8, SNDF_3D | SNDF_LOOP, 0.6, 3.0, 128.0)
  explosion   = sample("explosion", 6, SNDF_3D, 1.0, 10.0)
  splash      = sample("splash", 4, SNDF_3D, 0.8)
  thunder     = sample("thunder", 4, SNDF_3D, 1.0, 16.0)
  burn        = sample("burn_loop", 8, SNDF_3D | SNDF_LOOP, 0.5, 3.0, 96.0)
  land        = sample("land_moving", 8, SNDF_3D | SNDF_LOOP, 1.0)
  growl       = sample("growl", 6, SNDF_3D, 0.8)
  chirp       = sample("chirp", 6, SNDF_3D, 0.6, 3.0, 128.0)
  combat      = sample("combat", 1, 0, 0.8)
}

::music <- {
  menu = load_music("sound/music_menu.wav", 0.0)
  map  = [load_chained_music("sound/music_map_a.wav"), load_chained_music("sound/music_map_b.wav")]
}

local function stop_music(except) {
  foreach (m in [::music.menu, ::music.map[0], ::music.map[1]])
    if (m && m != except) fade_out_and_stop(m, 500)
}

// Called with a chained track that has just ended: the other one follows.
function do_music_chaining(stream) {
  local m = ::music.map
  if (stream == m[0] && m[1]) play_channel(m[1], true)
  else if (stream == m[1] && m[0]) play_channel(m[0], true)
}

::events <- {
  use_portal         = @() channel(::sounds.portal)
  enter_world        = function() { stop_music(0); return channel(::sounds.chime) }
  portal_appears     = @() channel(::sounds.portal, 1.0)
  portal_loop        = @() channel(::sounds.portal_loop)
  trigger_activated  = @() channel(::sounds.chime3d, 0.8)
  player_hit         = @() channel(::sounds.hit2d, 1.0, 0.2)
  start_combat       = @() channel(::sounds.combat)
  end_combat         = @() channel(::sounds.chime, 0.5)
  spell_appears      = @() channel(::sounds.chime3d, 0.6)
  spell_loop         = @() channel(::sounds.portal_loop, 0.3)
  spell_discharge    = @() channel(::sounds.cast, 0.6)
  pick_up_spell      = @() channel(::sounds.chime)
  res_appears        = @() channel(::sounds.chime3d, 0.5)
  res_loop           = @() channel(::sounds.portal_loop, 0.25)
  res_discharge      = @() channel(::sounds.cast, 0.5)
  pick_up_res        = @() channel(::sounds.chime, 0.8)
  gatherer_summon    = @() channel(::sounds.portal, 0.7)
  gatherer_death     = @() channel(::sounds.growl, 0.7, 0.2)
  generic_cast       = @() channel(::sounds.cast, 0.8, 0.1)
  generic_missile    = @() channel(::sounds.missile, 0.6)
  fireball_cast      = @() channel(::sounds.cast, 1.0, 0.1)
  fireball_missile   = @() channel(::sounds.missile)
  fireball_hit       = @() channel(::sounds.explosion, 0.8, 0.2)
  fireball_hit_water = @() channel(::sounds.splash)
  meteor_cast        = @() channel(::sounds.cast, 1.0)
  meteor_missile     = @() channel(::sounds.missile, 0.9)
  meteor_hit         = @() channel(::sounds.explosion, 1.0, 0.1)
  lightning_cast     = @() channel(::sounds.thunder, 0.6, 0.2)
  thstorm_cast       = @() channel(::sounds.cast, 0.9)
  thstorm_missile    = @() channel(::sounds.missile, 0.5)
  thstorm_lightning  = @() channel(::sounds.thunder, 1.0, 0.3)
  burn_loop          = @() channel(::sounds.burn)
  tree_regrows       = @() channel(::sounds.chime3d, 0.3)
  land_moving        = @() channel(::sounds.land)
  mana_idle          = @() channel(::sounds.portal_loop, 0.2)
  claim_mana         = @() channel(::sounds.chime3d, 0.9)
  wyvern_spawn       = @() channel(::sounds.growl, 1.0)
  wyvern_idle        = @() channel(::sounds.growl, 0.5, 0.3)
  wyvern_attack      = @() channel(::sounds.growl, 0.9, 0.1)
  wyvern_hit         = @() channel(::sounds.hit, 0.9, 0.2)
  caterpillar_spawn  = @() channel(::sounds.growl, 0.6)
  caterpillar_idle   = @() channel(::sounds.chirp, 0.4, 0.3)
  caterpillar_attack = @() channel(::sounds.growl, 0.7, 0.1)
  caterpillar_hit    = @() channel(::sounds.hit, 0.7, 0.2)
  bird_idle          = @() channel(::sounds.chirp, 0.6, 0.4)
  bird_hit           = @() channel(::sounds.hit, 0.5, 0.2)
  volcano_explosion  = @() channel(::sounds.explosion, 1.0)
  volcano_eruption   = @() channel(::sounds.thunder, 0.8)
  main_menu          = function() { stop_music(::music.menu); return ::music.menu }
  universe_map       = function() { stop_music(::music.map[0]); return ::music.map[0] }
}
