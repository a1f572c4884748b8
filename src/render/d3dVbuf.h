// Vertex and index buffers in two fixed tables of stable handles (static buffers
// kept across resets, dynamic ones recreated empty), the cache of vertex
// declarations built from VsdElement lists, and the GPU flush.
#pragma once
#include <cstdint>

#include "d3d9/d3d9.h"

#define MAX_BUFFERS 1000
#define MAX_VDECL_LEN 32  // entries per declaration, the end marker included
#define MAX_VDECLS 64

// Buffer flags: bit 0 set = static (managed pool), clear = dynamic (default pool).
enum { BUF_DYNAMIC = 0, BUF_STATIC = 1 };

struct VertexBuffer {
  IDirect3DVertexBuffer9* buffer;  // null while released
  int size;                        // bytes
  int flags;
  bool used;
};

struct IndexBuffer {
  IDirect3DIndexBuffer9* buffer;  // 16-bit indices; null while released
  int size;                       // bytes, 2 per index
  int flags;
  bool used;
};

// The program's 6-byte vertex element; a list ends with stream 255. Also the
// record stored in mesh files.
#pragma pack(push, 1)
struct VsdElement {
  uint16_t offset;
  uint8_t stream;
  uint8_t type;   // VSDT_*
  uint8_t usage;  // VSDU_*
  uint8_t usageIndex;
};
#pragma pack(pop)
static_assert(sizeof(VsdElement) == 6, "VsdElement is 6 bytes");

enum {
  VSDT_FLOAT1 = 1,
  VSDT_FLOAT2 = 2,
  VSDT_FLOAT3 = 3,
  VSDT_FLOAT4 = 4,
  VSDT_D3DCOLOR = 5,
  VSDT_SHORT2 = 6,
  VSDT_SHORT4 = 7,
};
enum { VSDU_POSITION = 0, VSDU_NORMAL = 1, VSDU_COLOR = 2, VSDU_TEXCOORD = 3, VSDU_TANGENT = 4 };
#define VSD_END {0, 255, 0, 0, 0}
#define VSD_ELEM(offset, stream, type, usage, index) {uint16_t(offset), uint8_t(stream), uint8_t(type), uint8_t(usage), uint8_t(index)}

extern VertexBuffer vertex_buffers[MAX_BUFFERS];
extern IndexBuffer index_buffers[MAX_BUFFERS];
extern IDirect3DVertexDeclaration9* vertex_decls[MAX_VDECLS];

VertexBuffer* create_vertex_buffer(int bytes, int flags);
IndexBuffer* create_index_buffer(int count, int flags);  // count 16-bit indices
void release_vertex_buffer(VertexBuffer* vb);
void release_index_buffer(IndexBuffer* ib);
// 0 bytes locks the whole buffer; dynamic buffers always lock with DISCARD.
void* lock_vertex_buffer(VertexBuffer* vb, int offset, int bytes);
void* lock_index_buffer(IndexBuffer* ib, int offset, int bytes);
void unlock_vertex_buffer(VertexBuffer* vb);
void unlock_index_buffer(IndexBuffer* ib);
void set_vertex_buffer(int stream, VertexBuffer* vb, int offset, int stride);
void set_index_buffer(IndexBuffer* ib);

void release_dynamic_buffers();
void recreate_dynamic_buffers();
void release_all_buffers();

// The Direct3D elements of a list, end marker included; returns their count. A
// list without an end marker within MAX_VDECL_LEN entries is fatal.
int vsd_to_d3d_elements(const VsdElement* list, D3DVERTEXELEMENT9 (&out)[MAX_VDECL_LEN]);
// Never null: an over-long list, a full cache or a refused declaration is fatal.
IDirect3DVertexDeclaration9* get_vertex_decl(const VsdElement* list);
void set_vertex_decl(IDirect3DVertexDeclaration9* decl);
void release_vertex_decls();

// Waits until the GPU has executed everything queued so far.
void flush_gpu();
