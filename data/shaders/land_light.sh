// Shared by the land, fluid and horizon shaders: the world-to-clip transform (vertex
// constants 0-3, rows of view x projection) and the light of the sky palette in
// pixel constants 1-12 (colour k at 1 + k: 7 sun light, 8 sky light, 9 ground
// light; 12 the far fog colour) with the clamped light direction in 13.
#ifdef VSH
vec4 world_to_clip(vec3 p) { return vc[0] * p.x + vc[1] * p.y + vc[2] * p.z + vc[3]; }
#endif
#ifdef PSH
vec3 land_light(vec3 n, float aper) {
  vec3 l = normalize(pc[13].xyz + vec3(0.0, 1e-4, 0.0));
  vec3 sun = pc[1 + 7].rgb * max(dot(n, l), 0.0);
  vec3 sky = pc[1 + 8].rgb * aper * (0.75 + 0.25 * n.y);
  vec3 ground = pc[1 + 9].rgb * (0.5 - 0.5 * n.y);
  return sun + sky + ground;
}
#endif
