// Vertex and index buffer tables (sizes, lock flags, the full table, slot reuse)
// and the vertex-declaration cache (sharing, conversion, limits and refusals).
#include <cstdio>
#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "render/d3dVbuf.h"

using rdtest::DeviceTest;

namespace {

// A buffer's kind decides two things checked here: the pool and usage fixed at creation, read back
// through GetDesc, and the flags passed on each lock, read back from the recorded device calls.
TEST_F(DeviceTest, BuffersLockWithTheirKindsFlagsAndIndexBuffersHoldTwoBytesEach) {
  VertexBuffer* stat = create_vertex_buffer(96, BUF_STATIC);
  VertexBuffer* dyn = create_vertex_buffer(96, BUF_DYNAMIC);
  IndexBuffer* ib = create_index_buffer(30, BUF_STATIC);
  ASSERT_TRUE(stat && dyn && ib);
  // The argument 30 counts indices, while vertex buffer sizes are given in bytes: 30 indices of
  // two bytes each make 60.
  EXPECT_EQ(ib->size, 60);
  D3DINDEXBUFFER_DESC idesc{};
  ib->buffer->GetDesc(&idesc);
  EXPECT_EQ(idesc.Size, 60u);
  EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
  EXPECT_EQ(idesc.Pool, D3DPOOL_MANAGED);
  D3DVERTEXBUFFER_DESC vdesc{};
  dyn->buffer->GetDesc(&vdesc);
  // Direct3D 9 refuses dynamic usage in the managed pool, so a dynamic buffer has to live in the
  // default pool.
  EXPECT_EQ(vdesc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(vdesc.Usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
  stat->buffer->GetDesc(&vdesc);
  EXPECT_EQ(vdesc.Usage, DWORD(D3DUSAGE_WRITEONLY));
  // An FVF of 0 means the buffer names no fixed vertex format; the layout comes from the vertex
  // declaration set at draw time.
  EXPECT_EQ(vdesc.FVF, 0u);

  // In each recorded lock args[1] is the offset, args[2] the size and args[3] the flags. Calls are
  // kept in order, so locks[0] is the static buffer and locks[1] the dynamic one.
  start_recording();
  ASSERT_NE(lock_vertex_buffer(stat, 16, 32), nullptr);
  unlock_vertex_buffer(stat);
  ASSERT_NE(lock_vertex_buffer(dyn, 0, 0), nullptr);
  unlock_vertex_buffer(dyn);
  ASSERT_NE(lock_index_buffer(ib, 0, 0), nullptr);
  unlock_index_buffer(ib);
  auto locks = d3d_recorded("VertexBuffer::Lock");
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0]->args[1], 16);
  EXPECT_EQ(locks[0]->args[2], 32);
  EXPECT_EQ(locks[0]->args[3], D3DLOCK_NOSYSLOCK);
  // Discard hands back fresh memory while the GPU may still read the old contents. It is valid
  // only on dynamic buffers, so the static ones must lock without it.
  EXPECT_EQ(locks[1]->args[3], D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
  EXPECT_EQ(d3d_recorded("IndexBuffer::Lock")[0]->args[3], D3DLOCK_NOSYSLOCK);

  // Null handles, released buffers and out-of-range locks give null without harm.
  EXPECT_EQ(lock_vertex_buffer(nullptr, 0, 0), nullptr);
  // The offset 90 lies inside the 96 bytes, but 90 + 16 = 106 runs past the end, so the check must
  // cover offset plus size.
  EXPECT_EQ(lock_vertex_buffer(stat, 90, 16), nullptr);
  unlock_vertex_buffer(nullptr);
  release_vertex_buffer(nullptr);
  release_index_buffer(ib);
  // The handle points into the buffer table, so its record can still be read after the release.
  EXPECT_FALSE(ib->used);
  EXPECT_EQ(lock_index_buffer(ib, 0, 0), nullptr);
  release_vertex_buffer(stat);
  release_vertex_buffer(dyn);
}

// Filling the table with exactly MAX_BUFFERS creations works only if no slot is taken when the
// test starts.
TEST_F(DeviceTest, FullBufferTableLogsAndReusesTheLowestFreeSlot) {
  std::vector<VertexBuffer*> all;
  for (int i = 0; i < MAX_BUFFERS; i++) {
    VertexBuffer* vb = create_vertex_buffer(16, BUF_STATIC);
    ASSERT_NE(vb, nullptr) << i;
    all.push_back(vb);
  }
  EXPECT_EQ(create_vertex_buffer(16, BUF_STATIC), nullptr);
  EXPECT_NE(new_log().find("reached MAX_BUFFERS for VB\n"), std::string::npos);
  IndexBuffer* ib = create_index_buffer(8, BUF_STATIC);  // the other table is independent
  EXPECT_NE(ib, nullptr);
  release_index_buffer(ib);

  // Slot 700 is freed before 500, yet 500 must be handed out first, which rules out reuse in the
  // order of release. The new buffers also differ in size, and one in kind, from those that held
  // the slots.
  release_vertex_buffer(all[700]);
  release_vertex_buffer(all[500]);
  EXPECT_EQ(create_vertex_buffer(32, BUF_DYNAMIC), &vertex_buffers[500]);
  EXPECT_EQ(create_vertex_buffer(32, BUF_STATIC), &vertex_buffers[700]);
  release_all_buffers();
  for (const VertexBuffer& b : vertex_buffers) ASSERT_FALSE(b.used);
}

// Both sizes are refused by the device, not by an assertion: the calls return null, log the error
// code and leave slot 0 unused for the next creation.
TEST_F(DeviceTest, RefusedBufferLeavesTheSlotFree) {
  EXPECT_EQ(create_vertex_buffer(0, BUF_STATIC), nullptr);
  EXPECT_EQ(create_index_buffer(-4, BUF_DYNAMIC), nullptr);
  std::string log = new_log();
  EXPECT_NE(log.find("error creating VB (code 0x"), std::string::npos);
  EXPECT_NE(log.find("error creating IB (code 0x"), std::string::npos);
  EXPECT_FALSE(vertex_buffers[0].used);
  EXPECT_FALSE(index_buffers[0].used);
}

// Offsets follow the element sizes: three floats take 12 bytes and the colour 4, so the texture
// coordinates start at 16. Lookups get no length, so the list must finish with VSD_END.
const VsdElement pos_color_uv[] = {
    VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0),
    VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
    VSD_END,
};

// The cache compares what the lists contain, not their addresses: a byte copy elsewhere in memory
// finds the same declaration, and a change of one usage index makes a new one.
TEST_F(DeviceTest, EqualDeclarationListsShareOneDeclaration) {
  IDirect3DVertexDeclaration9* a = get_vertex_decl(pos_color_uv);
  VsdElement copy[4];
  std::memcpy(copy, pos_color_uv, sizeof(copy));
  EXPECT_EQ(get_vertex_decl(copy), a);
  copy[2].usageIndex = 1;
  IDirect3DVertexDeclaration9* b = get_vertex_decl(copy);
  EXPECT_NE(b, a);
  EXPECT_EQ(vertex_decls[0], a);
  EXPECT_EQ(vertex_decls[1], b);
  // Three lookups filled two entries, so the lookup of the equal copy added nothing.
  EXPECT_EQ(vertex_decls[2], nullptr);

  start_recording();
  set_vertex_decl(b);
  ASSERT_EQ(d3d_recorded("SetVertexDeclaration").size(), 1u);
  EXPECT_EQ(d3d_recorded("SetVertexDeclaration")[0]->args[0], int64_t(intptr_t(b)));
  release_vertex_decls();
  EXPECT_EQ(vertex_decls[0], nullptr);
}

TEST(VertexDeclarations, ConversionOfCodes) {
  const VsdElement list[] = {
      VSD_ELEM(0, 1, VSDT_FLOAT1, VSDU_POSITION, 0), VSD_ELEM(4, 0, VSDT_FLOAT4, VSDU_NORMAL, 0),
      VSD_ELEM(20, 0, VSDT_SHORT2, VSDU_TEXCOORD, 3), VSD_ELEM(24, 0, VSDT_SHORT4, 9, 0),
      VSD_ELEM(32, 2, 0, VSDU_COLOR, 1),             VSD_END,
  };
  D3DVERTEXELEMENT9 e[MAX_VDECL_LEN];
  // Five elements and the end marker make 6: the returned count includes the terminator.
  ASSERT_EQ(vsd_to_d3d_elements(list, e), 6);
  EXPECT_EQ(e[0].Stream, 1);
  EXPECT_EQ(e[0].Type, D3DDECLTYPE_FLOAT1);
  EXPECT_EQ(e[0].Usage, D3DDECLUSAGE_POSITION);
  EXPECT_EQ(e[1].Offset, 4);
  EXPECT_EQ(e[1].Type, D3DDECLTYPE_FLOAT4);
  EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_NORMAL);
  EXPECT_EQ(e[2].Type, D3DDECLTYPE_SHORT2);
  EXPECT_EQ(e[2].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(e[2].UsageIndex, 3);
  EXPECT_EQ(e[3].Type, D3DDECLTYPE_SHORT4);
  EXPECT_EQ(e[3].Usage, D3DDECLUSAGE_TANGENT);  // any other usage code
  EXPECT_EQ(e[4].Type, D3DDECLTYPE_UNUSED);     // any other type code
  EXPECT_EQ(e[4].Usage, D3DDECLUSAGE_COLOR);
  // Direct3D recognises the end of a list by stream 0xFF. The unused type alone would not tell it
  // from e[4], which has that type on stream 2.
  EXPECT_EQ(e[5].Stream, 0xFF);
  EXPECT_EQ(e[5].Type, D3DDECLTYPE_UNUSED);
}

// The limit counts the end marker: 31 elements plus the marker fill all 32 output entries. With a
// real element at index 31 the marker would need a 33rd, and the conversion stops the program.
TEST(VertexDeclarations, ThirtyOneElementsFitThirtyTwoDoNot) {
  VsdElement list[33];
  for (int i = 0; i < 32; i++) list[i] = VSD_ELEM(i * 4, 0, VSDT_FLOAT1, VSDU_TEXCOORD, i);
  list[31] = VSD_END;
  D3DVERTEXELEMENT9 e[MAX_VDECL_LEN];
  EXPECT_EQ(vsd_to_d3d_elements(list, e), 32);
  list[31] = VSD_ELEM(124, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 31);
  list[32] = VSD_END;  // one too far
  EXPECT_EXIT(vsd_to_d3d_elements(list, e), ::testing::ExitedWithCode(100),
              "d3d_misc\\([0-9]+\\): failed ASSERT\\(i<MAX_VDECL_LEN\\)");
}

// The child's log, shown on standard error when it stops, so the dump can be matched.
void dump_log_to_stderr() { std::fputs(rdtest::log_text().c_str(), stderr); }

// EXPECT_EXIT matches only standard error, so the shutdown hook copies the log there. The dump's
// columns are offset, stream, type, usage and usage index: the second element prints as 12 0 2 3
// 9.
TEST_F(DeviceTest, RefusedDeclarationIsFatalWithItsDump) {
  const VsdElement bad[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0), VSD_ELEM(12, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 9),
                            VSD_END};
  EXPECT_EXIT(
      {
        set_shutdown_hook(dump_log_to_stderr);
        get_vertex_decl(bad);
      },
      ::testing::ExitedWithCode(100),
      "failed to create vertex declaration \\(code 0x8876086C\\).*VSD:\n     0  0  3  0  0\n    12  0  2  3  9\n");
}

TEST_F(DeviceTest, DeclarationCacheHoldsSixtyFour) {
  VsdElement list[2] = {VSD_ELEM(0, 0, VSDT_FLOAT4, VSDU_POSITION, 0), VSD_END};
  for (int i = 0; i < MAX_VDECLS; i++) {
    // The offset alone makes each list distinct, so every pass takes a new cache entry.
    list[0].offset = uint16_t(i * 4);
    ASSERT_NE(get_vertex_decl(list), nullptr);
  }
  list[0].offset = 0;
  EXPECT_EQ(get_vertex_decl(list), vertex_decls[0]);  // a known list still resolves
  list[0].offset = uint16_t(MAX_VDECLS * 4);
  // The exit happens in a child process, so the test program itself goes on after the fatal error.
  EXPECT_EXIT(get_vertex_decl(list), ::testing::ExitedWithCode(100), "reached maximum vertex declaration count");
}

// A plain TEST brings up no device, so the global d3d must be null here for the assertion to fire.
TEST(BuffersWithoutDevice, CreationAssertsTheDevice) {
  EXPECT_EXIT(create_vertex_buffer(16, BUF_STATIC), ::testing::ExitedWithCode(100),
              "d3d_vbuf\\([0-9]+\\): failed ASSERT\\(d3d\\)");
}

}  // namespace
