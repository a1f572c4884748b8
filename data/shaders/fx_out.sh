// Output of the effect shaders: premultiplied colour added into the effect targets.
// Two 8-bit targets hold the colour and a quarter of it (for brightness above 1);
// SINGLE_RT writes the one floating-point target.
#ifdef PSH
layout(location = 0) out vec4 out_color;
#ifndef SINGLE_RT
layout(location = 1) out vec4 out_color1;
#endif

void write_fx(vec4 c) {
  out_color = c;
#ifndef SINGLE_RT
  out_color1 = c * 0.25;
#endif
}
#endif
