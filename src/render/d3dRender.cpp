// Draw calls, instancing, clears, viewport and transforms, the named render-state
// modes and the current frame's view globals.
#include "render/d3dRender.h"

#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "render/d3dDevice.h"

// Wraps the global device's calls in small functions that set state or draw at once, with no
// caching of what is already set. State therefore stays in the device until another call changes
// it, and a draw uses whatever was set last. The cur_ matrices are separate from the device's
// transforms: set_view_tm and set_proj_tm do not update them, and get_glob_tm reads the device
// instead.
Matrix44 cur_view_tm = tm_identity();
Matrix44 cur_view_itm = tm_identity();
Matrix44 cur_glob_tm = tm_identity();
vec4f cur_frame_color = v_zero();

static const float postfx_quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};

static void set_rs(D3DRENDERSTATETYPE state, DWORD value) {
  G_ASSERT(d3d);
  d3d->SetRenderState(state, value);
}

// An empty batch returns before the device check, so it is accepted even without a device. A
// failed draw is only logged.
void draw_indexed(int primType, int baseVertex, int minIndex, int numVertices, int startIndex, int primCount) {
  if (primCount < 1) return;
  G_ASSERT(d3d);
  HRESULT hr = d3d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(primType), baseVertex, UINT(minIndex), UINT(numVertices),
                                         UINT(startIndex), UINT(primCount));
  if (FAILED(hr)) debug("draw_indexed failed (code 0x%08X)", unsigned(hr));
}

void draw_prim(int primType, int startVertex, int primCount) {
  if (primCount < 1) return;
  G_ASSERT(d3d);
  HRESULT hr = d3d->DrawPrimitive(D3DPRIMITIVETYPE(primType), UINT(startVertex), UINT(primCount));
  if (FAILED(hr)) debug("draw_prim failed (code 0x%08X)", unsigned(hr));
}

// SetFVF replaces the current vertex declaration, and DrawPrimitiveUP leaves stream 0 unset, so
// both must be set again before the next buffered draw. The strip's first triangle runs clockwise,
// so D3DCULL_CCW keeps it.
void draw_postfx() {
  G_ASSERT(d3d);
  d3d->SetFVF(D3DFVF_XYZ);
  d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, postfx_quad, sizeof(postfx_quad[0]));
}

// The frequencies persist, so call this with 0 after an instanced draw, or later draws would still
// be read as instanced. With n = 50, one indexed draw repeats the geometry 50 times and stream 1
// advances one record per copy.
void set_instancing(int n) {
  G_ASSERT(d3d);
  if (n >= 1) {
    if (FAILED(d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | UINT(n))) ||
        FAILED(d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u)))
      fatal("failed SetStreamSourceFreq");
  } else {
    d3d->SetStreamSourceFreq(0, 1);
    d3d->SetStreamSourceFreq(1, 1);
  }
}

static void clear(DWORD flags, D3dColor color) {
  G_ASSERT(d3d);
  // With no rectangles given, Direct3D clears only the current viewport. Depth goes to 1, the far
  // end, and stencil to 0.
  d3d->Clear(0, nullptr, flags, color.u, 1.0f, 0);
}

void clear_view(D3dColor color) { clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color); }
void clear_view_color(D3dColor color) { clear(D3DCLEAR_TARGET, color); }
void clear_view_z() { clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3dColor(0u)); }

void set_viewport(int x, int y, int w, int h) {
  G_ASSERT(d3d);
  D3DVIEWPORT9 vp{DWORD(x), DWORD(y), DWORD(w), DWORD(h), 0.0f, 1.0f};
  d3d->SetViewport(&vp);
}

static D3DMATRIX to_d3d(const Matrix44& tm) {
  D3DMATRIX m;
  std::memcpy(m.m, tm.m, sizeof(m.m));
  return m;
}

void set_view_tm(const Matrix44& tm) {
  G_ASSERT(d3d);
  D3DMATRIX m = to_d3d(tm);
  d3d->SetTransform(D3DTS_VIEW, &m);
}

// The last column puts view z into w, and the division by w gives the depth range. With znear 1
// and zfar 101, q is 1.01: z = 1 gives 0, and z = 101 gives (102.01 - 1.01) / 101 = 1. zfar must
// differ from znear, and aspect must not be 0.
Matrix44 make_proj_tm(float fov, float aspect, float znear, float zfar) {
  float a = 1.0f / std::tan(fov * 0.5f);
  float q = zfar / (zfar - znear);
  return tm_make(v_make(a / aspect, 0, 0, 0), v_make(0, a, 0, 0), v_make(0, 0, q, 1), v_make(0, 0, -znear * q, 0));
}

void set_proj_tm(float fov, float aspect, float znear, float zfar) { set_proj_tm(make_proj_tm(fov, aspect, znear, zfar)); }

void set_proj_tm(const Matrix44& tm) {
  G_ASSERT(d3d);
  D3DMATRIX m = to_d3d(tm);
  d3d->SetTransform(D3DTS_PROJECTION, &m);
}

void get_glob_tm(Matrix44& out) {
  G_ASSERT(d3d);
  D3DMATRIX v, p;
  d3d->GetTransform(D3DTS_VIEW, &v);
  d3d->GetTransform(D3DTS_PROJECTION, &p);
  Matrix44 view, proj;
  std::memcpy(view.m, v.m, sizeof(v.m));
  std::memcpy(proj.m, p.m, sizeof(p.m));
  out = view * proj;
}

// ---- render-state modes ----

static void set_blend(DWORD src, DWORD dst, DWORD op) {
  set_rs(D3DRS_ALPHABLENDENABLE, TRUE);
  set_rs(D3DRS_SRCBLEND, src);
  set_rs(D3DRS_DESTBLEND, dst);
  set_rs(D3DRS_BLENDOP, op);
}

void set_blend_none() { set_rs(D3DRS_ALPHABLENDENABLE, FALSE); }
void set_blend_additive() { set_blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD); }
// The target is scaled by one minus the source, so sums approach 1 without passing it: 0.5 over
// 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
void set_blend_smooth_add() { set_blend(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD); }
void set_blend_alpha() { set_blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); }
void set_blend_prealpha() { set_blend(D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); }
void set_blend_multiply() { set_blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD); }
// Direct3D ignores the blend factors for the MIN and MAX operations.
void set_blend_min() { set_blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN); }
void set_blend_max() { set_blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX); }

// Pixels with alpha at or above ref pass, on a 0..255 scale, so ref 1 drops only fully transparent
// ones.
void set_atest(int ref) {
  if (ref < 1) {
    set_rs(D3DRS_ALPHATESTENABLE, FALSE);
    return;
  }
  set_rs(D3DRS_ALPHATESTENABLE, TRUE);
  set_rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  set_rs(D3DRS_ALPHAREF, DWORD(ref));
}

void set_cull_mode(int c) { set_rs(D3DRS_CULLMODE, c == 0 ? D3DCULL_NONE : c > 0 ? D3DCULL_CCW : D3DCULL_CW); }
void set_zenable(bool on) { set_rs(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE); }
void set_zwrite(bool on) { set_rs(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE); }
void set_color_write_mask(int mask) { set_rs(D3DRS_COLORWRITEENABLE, DWORD(mask)); }
void set_wireframe(bool on) { set_rs(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID); }

void set_stencil_test(int mask, int ref, int func) {
  if (mask == 0) {
    set_rs(D3DRS_STENCILENABLE, FALSE);
    return;
  }
  set_rs(D3DRS_STENCILENABLE, TRUE);
  set_rs(D3DRS_STENCILMASK, DWORD(mask));
  set_rs(D3DRS_STENCILREF, DWORD(ref));
  set_rs(D3DRS_STENCILFUNC, DWORD(func));
}

// Where stencil and depth tests both pass, the chosen bits take their value from the reference
// given to set_stencil_test; the others are kept. With ref 5 and bits 4, only bit 2 is written, as
// 1. It has no effect while the stencil test is off.
void set_stencil_replace_bits(int bits) {
  set_rs(D3DRS_STENCILWRITEMASK, DWORD(bits));
  set_rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  set_rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  set_rs(D3DRS_STENCILPASS, bits != 0 ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
}
