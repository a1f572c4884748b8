// Meshes: parsing ".r3d" files into static buffers, failures of bad files (with and
// without mustLoad), sharing by path with reference counts, and device resets.
#include "core/streams.h"
#include "fixture.h"
#include "render/mesh.h"

namespace {

using mtest::Bytes;

// One triangle: 3 vertices of 12 bytes, the given texture names and records.
Bytes mesh_body(std::vector<std::string> textures = {"tex/bark"}, int records = 1, int triangles = 1,
                int maxIndex = 2) {
  // The body is written in the order the loader reads it: shader, class, textures, records, four
  // parameters, vertex elements, sizes, vertices, indices. The tests depend on this order and on
  // the running values below.
  Bytes b;
  b.str("mesh.sh").str("Simple").u8(int(textures.size()));
  for (auto& t : textures) b.str(t);
  b.u8(records);
  // The bytes count on across records, so byte 15 of record 1 holds 16 + 15 = 31. A loader that
  // mixed up records or skipped a byte would show another value.
  for (int i = 0; i < records * 16; i++) b.u8(i);
  b.f32(1.5f).f32(2.5f).f32(-1).f32(0);
  b.u8(1).u16(0).u8(0).u8(3).u8(0).u8(0);  // FLOAT3 POSITION 0
  b.u32(12).u32(3).u32(uint32_t(triangles));
  // Nine floats are 36 bytes, which matches 3 vertices of 12 bytes. Float i holds the value i, so
  // one read at any position proves that the data landed there.
  for (int i = 0; i < 9; i++) b.f32(float(i));
  // Only the third index follows maxIndex. With three vertices 2 is the largest valid value, and 3
  // makes a file that is well formed except for its index range.
  for (int t = 0; t < triangles; t++) b.u16(0).u16(1).u16(maxIndex);
  return b;
}

// Puts an 8-byte header, version and then body size, before the body. The size is taken from the
// body itself, so it disagrees with the file only when a test cuts the result afterwards.
Bytes mesh_file(const Bytes& body, uint32_t version = MESH_FILE_VERSION) {
  Bytes f;
  f.u32(version).u32(uint32_t(body.b.size())).raw(body.b);
  return f;
}

class MeshTest : public mtest::DeviceFixture {
 protected:
  void TearDown() override {
    // Cached meshes own device buffers and outlive a test, so they go while the device still
    // exists and before the next test counts buffers or cache entries.
    free_all_meshes();
    DeviceFixture::TearDown();
  }
  std::string put(const std::string& name, const Bytes& file) {
    qmtest::write_file(dir + name, file.text());
    return dir + name;
  }
  // Counts every used vertex buffer, not just those of meshes, so tests compare it with a value
  // taken before loading.
  static int used_vbs() {
    int n = 0;
    for (const VertexBuffer& v : vertex_buffers) n += v.used;
    return n;
  }
};

TEST_F(MeshTest, LoadsEveryFieldAndFillsStaticBuffers) {
  put("a.r3d", mesh_file(mesh_body({"tex/bark", "tex/leaf"}, 2)));
  Mesh* m = get_mesh("a.r3d", true);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->shader.data, "mesh.sh");
  EXPECT_STREQ(m->renderClass.data, "Simple");
  ASSERT_EQ(m->textures.size(), 2);
  EXPECT_STREQ(m->textures[1].name, "tex/leaf");
  ASSERT_EQ(m->records.size(), 2);
  EXPECT_EQ(m->records[1].data[15], 31);
  EXPECT_EQ(m->params[1], 2.5f);
  ASSERT_EQ(m->vsd.size(), 1);
  EXPECT_EQ(m->vsd[0].type, VSDT_FLOAT3);
  EXPECT_EQ(m->vertexSize, 12);
  EXPECT_EQ(m->vertexCount, 3);
  EXPECT_EQ(m->triangleCount, 1);
  EXPECT_EQ(m->refcount, 1);
  EXPECT_STREQ(m->path.data, (dir + "a.r3d").c_str());
  ASSERT_TRUE(m->vb && m->ib);
  EXPECT_EQ(m->vb->flags, BUF_STATIC);
  const float* v = static_cast<const float*>(lock_vertex_buffer(m->vb, 0, 0));
  ASSERT_NE(v, nullptr);
  // This is the last float of the third vertex, so it is right only if all 36 bytes were copied.
  EXPECT_EQ(v[8], 8.0f);
  unlock_vertex_buffer(m->vb);
  const uint16_t* ix = static_cast<const uint16_t*>(lock_index_buffer(m->ib, 0, 0));
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(ix[2], 2);
  unlock_index_buffer(m->ib);
}

TEST_F(MeshTest, EmptyListsAreValid) {
  Bytes b;
  b.str("s.sh").str("Building").u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u8(0).u32(0).u32(0).u32(0);
  put("e.r3d", mesh_file(b));
  Mesh* m = get_mesh("e.r3d", true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->textures.size() + m->records.size() + m->vsd.size(), 0);
  // With no vertices and no triangles the mesh is valid but has no buffers, so code that draws a
  // mesh has to expect null here.
  EXPECT_EQ(m->vb, nullptr);
  EXPECT_EQ(m->ib, nullptr);
}

TEST_F(MeshTest, GeneratedModelsLoad) {
  for (const char* name : {"meshes/tree1.r3d", "meshes/stone1.r3d", "meshes/castle_wall1.r3d"}) {
    SCOPED_TRACE(name);
    // mustLoad is false so that a model that fails to load gives null and a named test failure
    // instead of ending the process.
    Mesh* m = get_mesh(name, false);
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->triangleCount, 10);
    EXPECT_EQ(m->vertexSize, 28);
    EXPECT_EQ(m->vsd.size(), 3);
  }
  EXPECT_STREQ(get_mesh("meshes/castle_wall1.r3d", true)->renderClass.data, "Building");
}

TEST_F(MeshTest, SharedByPathIgnoringCaseAndFreedWithLastReference) {
  put("tree.r3d", mesh_file(mesh_body()));
  int before = used_vbs();
  Mesh* a = get_mesh("tree.r3d", true);
  // The differing case must find the entry made by the first call: same pointer, one cache entry,
  // two references.
  Mesh* b = get_mesh("TREE.r3d", true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refcount, 2);
  EXPECT_EQ(mesh_cache.size(), 1);
  release_mesh(a);
  EXPECT_EQ(mesh_cache.size(), 1);
  // The first release only lowers the count from 2 to 1; the buffer goes with the second one.
  EXPECT_EQ(used_vbs(), before + 1);
  release_mesh(b);
  EXPECT_EQ(mesh_cache.size(), 0);
  EXPECT_EQ(used_vbs(), before);
  release_mesh(nullptr);
}

TEST_F(MeshTest, FreeAllDestroysWhateverTheCount) {
  put("a.r3d", mesh_file(mesh_body()));
  put("b.r3d", mesh_file(mesh_body()));
  int before = used_vbs();
  get_mesh("a.r3d", true);
  get_mesh("a.r3d", true);
  get_mesh("b.r3d", true);
  // Three calls but two paths, so two buffers: a.r3d is held twice and b.r3d once. The counts of 2
  // and 1 must not stop free_all_meshes.
  EXPECT_EQ(used_vbs(), before + 2);
  free_all_meshes();
  EXPECT_EQ(mesh_cache.size(), 0);
  EXPECT_EQ(used_vbs(), before);
}

TEST_F(MeshTest, BuffersSurviveDeviceReset) {
  put("a.r3d", mesh_file(mesh_body()));
  Mesh* m = get_mesh("a.r3d", true);
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  ASSERT_NE(m->vb->buffer, nullptr);
  const float* v = static_cast<const float*>(lock_vertex_buffer(m->vb, 0, 0));
  ASSERT_NE(v, nullptr);
  // A buffer that was merely created again after the reset would pass the null check above; the
  // value shows that its contents came back too.
  EXPECT_EQ(v[5], 5.0f);
  unlock_vertex_buffer(m->vb);
  EXPECT_EQ(get_mesh("a.r3d", true), m);
}

struct BadFile {
  const char* name;
  std::string bytes;
  const char* message;  // expected "<message> (offset N)" tail of the log line
};

std::vector<BadFile> bad_files() {
  std::string good = mesh_file(mesh_body()).text();
  Bytes longStr;  // shader name running past the body
  longStr.u8(200).u8('x');
  Bytes negative;
  // The vertex count is stored as an unsigned word, but -3 must be seen as negative by the reader
  // before it is used as a size.
  negative.str("s").str("Simple").u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u8(0).u32(12).u32(uint32_t(-3)).u32(0);
  Bytes hugeCounts;
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. A bounds check on the wrapped product
  // would let these counts through.
  hugeCounts.str("s").str("Simple").u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u8(0).u32(0x10000).u32(0x10000).u32(0);
  // The last 6 bytes are the triangle's three indices. Cutting 5 leaves one of them, while the
  // header still announces the full body.
  int cut = int(good.size()) - 5;
  // In the row with offset 9, the 8 header bytes and the length byte have been read when the 200
  // characters prove too many for the body.
  return {
      {"wrong version", mesh_file(mesh_body(), 0x14030201u).text(), "Invalid mesh file version (offset -1)"},
      {"no header", "ab", "error reading file"},
      {"ends inside the body", good.substr(0, size_t(cut)), "error reading file"},
      {"string past the body", mesh_file(longStr).text(), "Mesh data past the end of its body (offset 9)"},
      {"negative count", mesh_file(negative).text(), "Negative mesh size"},
      {"counts past the body", mesh_file(hugeCounts).text(), "Mesh data past the end of its body"},
      {"index past the vertices", mesh_file(mesh_body({}, 0, 1, 3)).text(), "Mesh vertex index out of range"},
  };
}

TEST_F(MeshTest, BadFilesFailWithoutCrashAndLogTheReason) {
  for (const BadFile& f : bad_files()) {
    SCOPED_TRACE(f.name);
    qmtest::write_file(dir + "bad.r3d", f.bytes);
    // Each round looks only at the text logged after this point, so a message from an earlier row
    // can't satisfy a later one.
    size_t start = mtest::log_text().size();
    EXPECT_EQ(get_mesh("bad.r3d", false), nullptr);
    std::string log = mtest::log_text().substr(start);
    EXPECT_NE(log.find("Error reading mesh file '" + dir + "bad.r3d':\n"), std::string::npos) << log;
    EXPECT_NE(log.find(f.message), std::string::npos) << log;
    // A failed load must leave no cache entry. The next row reuses the same path and would
    // otherwise get the old result instead of reading its file.
    EXPECT_EQ(mesh_cache.size(), 0);
  }
  EXPECT_EQ(get_mesh("missing.r3d", false), nullptr);
  EXPECT_NE(mtest::log_text().find("Can't open file (offset -1)"), std::string::npos);
}

TEST_F(MeshTest, TruncatedBodyReportsTheReadPosition) {
  std::string good = mesh_file(mesh_body()).text();
  qmtest::write_file(dir + "t.r3d", good.substr(0, 20));
  FileInputStream s((dir + "t.r3d").c_str(), "rb");
  try {
    // load_mesh is called directly because it lets the stream's exception out, and the offset can
    // be read from it. The 20 bytes kept are 8 of header and 12 of body, which gives the range
    // accepted below.
    load_mesh(s);
    FAIL() << "no exception";
  } catch (const InputStream::Exception& e) {
    EXPECT_GE(e.offset, 8);
    EXPECT_LE(e.offset, 20);
  }
}

TEST_F(MeshTest, RequiredMeshThatFailsIsFatal) {
  put("v.r3d", mesh_file(mesh_body(), 7));
  // The child process runs in a folder of its own: the path's end is what is known.
  std::string msg = "Error reading mesh file '[^']*/v.r3d':\nInvalid mesh file version \\(offset -1\\)";
  // EXPECT_EXIT runs the call in a child process, so the exit with code 100 doesn't end the test
  // run.
  EXPECT_EXIT(get_mesh("v.r3d", true), testing::ExitedWithCode(100), msg);
  EXPECT_EXIT(get_mesh("none.r3d", true), testing::ExitedWithCode(100), "Can't open file \\(offset -1\\)");
}

TEST_F(MeshTest, OverlongTextureNameIsFatal) {
  // 63 characters and the terminator are the longest name accepted; one character more fails the
  // assertion in the reader.
  put("n63.r3d", mesh_file(mesh_body({std::string(63, 'a')})));
  Mesh* m = get_mesh("n63.r3d", true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::strlen(m->textures[0].name), 63u);
  put("n64.r3d", mesh_file(mesh_body({std::string(64, 'a')})));
  EXPECT_EXIT(get_mesh("n64.r3d", true), testing::ExitedWithCode(100), "mesh\\([0-9]+\\): failed ASSERT\\(l<BS\\)");
}

}  // namespace
