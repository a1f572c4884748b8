// The thin drawing layer: draw calls, instancing, clears, viewport, transforms,
// the named render-state modes and the view globals of the current frame.
#pragma once
#include "core/color.h"
#include "core/matrix44.h"
#include "d3d9/d3d9.h"
#include "render/renderTarget.h"

extern Matrix44 cur_view_tm;   // view matrix of the current camera
extern Matrix44 cur_view_itm;  // its inverse (camera to world)
extern Matrix44 cur_glob_tm;   // view x projection of the current frame
extern vec4f cur_frame_color;

void draw_indexed(int primType, int baseVertex, int minIndex, int numVertices, int startIndex, int primCount);
void draw_prim(int primType, int startVertex, int primCount);
void draw_postfx();  // full-screen quad in clip space, triangle strip
// n >= 1: stream 0 indexed geometry repeated n times, stream 1 one record per instance.
void set_instancing(int n);

void clear_view(D3dColor color);
void clear_view_color(D3dColor color);
void clear_view_z();

void set_viewport(int x, int y, int w, int h);
void set_view_tm(const Matrix44& tm);
// Left-handed perspective, vertical fov in radians; depth maps znear..zfar to 0..1.
void set_proj_tm(float fov, float aspect, float znear, float zfar);
void set_proj_tm(const Matrix44& tm);
Matrix44 make_proj_tm(float fov, float aspect, float znear, float zfar);
void get_glob_tm(Matrix44& out);  // view x projection as set in the device

void set_blend_none();
void set_blend_additive();
void set_blend_smooth_add();
void set_blend_alpha();
void set_blend_prealpha();
void set_blend_multiply();
void set_blend_min();
void set_blend_max();
void set_atest(int ref);          // ref < 1: off
void set_cull_mode(int c);        // 0 none, > 0 CCW, < 0 CW
void set_zenable(bool on);
void set_zwrite(bool on);
void set_color_write_mask(int mask);
void set_wireframe(bool on);
void set_stencil_test(int mask, int ref, int func);  // mask 0: off; func a D3DCMPFUNC
void set_stencil_replace_bits(int bits);
