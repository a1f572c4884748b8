// Reading a colour surface of a device back through system memory, for the device
// and renderer tests; needs only the device layer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9/d3d9.h"

namespace qmtest {

// A8R8G8B8 pixels of a surface, row 0 (the top) first, as 0xAARRGGBB.
inline std::vector<uint32_t> read_surface(IDirect3DDevice9* dev, IDirect3DSurface9* s) {
  D3DSURFACE_DESC d;
  s->GetDesc(&d);
  IDirect3DSurface9* sys = nullptr;
  EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  EXPECT_EQ(dev->GetRenderTargetData(s, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint32_t> px(size_t(d.Width) * d.Height);
  for (UINT y = 0; y < d.Height; y++)
    std::memcpy(&px[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, d.Width * 4);
  sys->UnlockRect();
  sys->Release();
  return px;
}

}  // namespace qmtest
