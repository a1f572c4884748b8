// Instance renderers: declarations and shaders per variant and quality, the
// instanced draws per filled buffer, the state cache, the shadow switch, managed
// renderers by mesh name, the node pool, placement and culling, resets and pixels.
#include <cmath>

#include <cstring>

#include "inst_fixture.h"
#include "game/appWindow.h"
#include "render/d3dRender.h"
#include "render/mesh.h"
#include "render/renderInst.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/viewPlanes.h"

namespace {

// Starts each test at low quality with the normal shaders. Both settings are globals, so they are
// put back afterwards and no test depends on the one before it.
class InstTest : public itest::DeviceFixture {
 protected:
  int savedQuality = 0;

  void SetUp() override {
    DeviceFixture::SetUp();
    savedQuality = gfx_quality;
    gfx_quality = 0;
    InstRender::renderShadow = false;
  }
  // Users go before what they use: first the renderers that hold meshes and shaders, then the
  // managed renderers and internals, then the meshes, and the device last.
  void TearDown() override {
    for (InstRender* r : named_inst_renderers) r->close();
    close_inst_render_internals();
    free_all_meshes();
    gfx_quality = savedQuality;
    InstRender::renderShadow = false;
    DeviceFixture::TearDown();
  }

  // n Simple records in nodes of perNode records (0: one node).
  static void queue_simple(InstRender& r, int n, int perNode = 0) {
    for (int i = 0; i < n; i++) {
      // Cutting the first node's capacity down to what it already holds makes it full, so the next
      // append has to start another node. With perNode 7 this happens before records 7, 14, 21 and
      // so on.
      if (perNode && i % perNode == 0 && r.instances.first) r.instances.first->capacity = r.instances.first->used;
      SimpleInstData* d = static_cast<SimpleInstData*>(r.instances.append(sizeof(SimpleInstData)));
      *d = SimpleInstData{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {float(i), 0, 0}, 0xFFFFFFFFu};
    }
  }

  // Instance counts of the instanced draws, from the stream-0 frequencies set just
  // before each draw; also checks each draw's mesh counts.
  static std::vector<int> instanced_draws(const Mesh* m) {
    std::vector<int> counts;
    // A frequency of 1 is plain drawing, the state before any call is seen.
    int freq0 = 1, freq1 = 1;
    for (const D3dCallRecord& r : d3d_recorded_calls) {
      // The conditional picks the variable to write: calls for stream 0 go to freq0 and the rest
      // to freq1.
      if (r.method == "SetStreamSourceFreq") (r.args[0] == 0 ? freq0 : freq1) = int(r.args[1]);
      if (r.method == "DrawIndexedPrimitive") {
        EXPECT_EQ(freq0 & D3DSTREAMSOURCE_INDEXEDDATA, int(D3DSTREAMSOURCE_INDEXEDDATA));
        // The value 1 beside the flag makes the device step one record further per instance.
        EXPECT_EQ(freq1, int(D3DSTREAMSOURCE_INSTANCEDATA | 1u));
        // In DrawIndexedPrimitive argument 3 is the number of vertices and argument 5 the number
        // of triangles.
        EXPECT_EQ(r.args[3], m->vertexCount);
        EXPECT_EQ(r.args[5], m->triangleCount);
        // The flag sits in the high bits and the instance count in the low ones, so the mask
        // leaves the count alone.
        counts.push_back(freq0 & 0xFFFF);
      }
    }
    return counts;
  }

  static int count_calls(const char* method) { return int(d3d_recorded(method).size()); }
};

TEST_F(InstTest, VariantsStridesAndDeclarations) {
  // The strides follow from the records. A Simple one has four rows of three floats and a colour,
  // 4 * 12 + 4 = 52 bytes in 5 elements.
  struct Case {
    InstRender* r;
    int stride, elements;
  } cases[] = {{&tree1_inst, 52, 5}, {&gatherer_body_inst, 56, 6}, {&wyvern_body_inst, 72, 8},
               {&castle_wall1_inst, 24, 3}};
  for (const Case& c : cases) {
    int n = -1;
    const VsdElement* e = c.r->getInstVsd(&n);
    EXPECT_EQ(c.r->getInstStride(), c.stride);
    ASSERT_EQ(n, c.elements);
    // Stream 0 belongs to the mesh, so all per-instance elements must read from stream 1.
    for (int i = 0; i < n; i++) EXPECT_EQ(e[i].stream, 1);
    // the last element ends the record
    int sizes[] = {0, 4, 8, 12, 16, 4, 4, 8};
    // The table is indexed by element type and gives its size in bytes. Offset plus size of the
    // last element must equal the stride, or the declaration and the records would drift apart.
    EXPECT_EQ(e[n - 1].offset + sizes[e[n - 1].type], c.stride);
  }
  // Simple: the position row (index 10) sits last of the four rows.
  int n;
  const VsdElement* e = tree1_inst.getInstVsd(&n);
  // Three rows of 12 bytes come before it, hence 36.
  EXPECT_EQ(e[3].offset, 36);
  EXPECT_EQ(e[3].usageIndex, 10);

  tree1_inst.init("meshes/tree1.r3d");
  Mesh* m = tree1_inst.mesh;
  ASSERT_NE(m, nullptr);
  VsdElement list[MAX_VDECL_LEN];
  int k = 0;
  // Rebuilds the expected list: the mesh's elements, then the five instance elements, then the end
  // mark. Comparing pointers works because get_vertex_decl hands out the same declaration for the
  // same list.
  for (const VsdElement& v : m->vsd) list[k++] = v;
  for (int i = 0; i < 5; i++) list[k++] = e[i];
  list[k] = VSD_END;
  EXPECT_EQ(tree1_inst.decl, get_vertex_decl(list));
  EXPECT_EQ(tree1_inst.texture, nullptr);  // the generated meshes have no texture
}

// Every named renderer takes the generated mesh of its name, of its own class, and
// draws with its shaders at both qualities, normal and shadow.
TEST_F(InstTest, NamedRenderersDrawTheirMeshes) {
  // The order has to match named_inst_renderers, since both are walked with the same index. A name
  // left out would leave a null pointer at the end.
  const char* names[NAMED_INST_RENDERERS] = {
      "stone1",        "menhir1",       "menhir2",       "stone_cup1",    "humanoid",      "tree1",
      "tree1f",        "tree1flod",     "wyvern_head",   "wyvern_tail",   "ctrplr_head",   "ctrplr_tail",
      "wyvern_body",   "ctrplr_body01", "ctrplr_body02", "ctrplr_body03", "ctrplr_body04", "gatherer_body",
      "gatherer_eye",  "roof_corner",   "tower_corner",  "tower_wall1",   "tower_wall2",   "castle_walk",
      "merlon_top",    "merlon_corner", "merlon_wall1",  "merlon_wall2",  "castle_wall1",  "castle_wall2",
      "castle_wall3",  "castle_wall4",  "castle_slant1", "castle_slant2", "castle_slant3", "castle_slant4",
      "castle_corner1", "castle_corner2"};
  struct Class {
    const char* name;
    int stride;
  } classes[] = {{"Simple", 52}, {"Morph", 56}, {"Spline", 72}, {"Building", 24}};
  for (int q : {0, 1}) {
    // Set before init, because a renderer picks its shader files there.
    gfx_quality = q;
    for (int i = 0; i < NAMED_INST_RENDERERS; i++) {
      SCOPED_TRACE(names[i]);
      InstRender* r = named_inst_renderers[i];
      r->init((std::string("meshes/") + names[i] + ".r3d").c_str());
      // Stays 0 when the mesh names a class outside the table, so the comparison below fails
      // instead of passing by accident.
      int stride = 0;
      for (const Class& c : classes)
        if (!std::strcmp(r->mesh->renderClass.data, c.name)) stride = c.stride;
      EXPECT_EQ(stride, r->getInstStride()) << r->mesh->renderClass.data;
      EXPECT_GT(r->mesh->triangleCount, 0);
    }
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    for (bool shadow : {false, true}) {
      // Read when drawing, so the same initialised renderers serve both passes.
      InstRender::renderShadow = shadow;
      start_inst_render();
      start_recording();
      for (InstRender* r : named_inst_renderers) {
        // The append returns room for one record, which is zeroed so that every byte has a known
        // value. One record each gives exactly one draw per renderer.
        std::memset(r->instances.append(r->getInstStride()), 0, size_t(r->getInstStride()));
        r->render();
      }
      end_inst_render();
      d3d_recording = false;
      EXPECT_EQ(count_calls("DrawIndexedPrimitive"), NAMED_INST_RENDERERS);
    }
    d3d->EndScene();
    // Closed so that the next quality can initialise them again with its own shaders.
    for (InstRender* r : named_inst_renderers) r->close();
  }
}

TEST_F(InstTest, ShaderFileFollowsQuality) {
  for (int q : {0, 1}) {
    SCOPED_TRACE(q);
    gfx_quality = q;
    stone1_inst.init("meshes/stone1.r3d");
    castle_wall1_inst.init("meshes/castle_wall1.r3d");
    EXPECT_STREQ(stone1_inst.shader->name, q ? "dr_mesh.sh" : "mesh.sh");
    EXPECT_STREQ(stone1_inst.shadowShader->name, q ? "dr_mesh.sh" : "mesh.sh");
    EXPECT_STREQ(castle_wall1_inst.shader->name, q ? "dr_building.sh" : "building.sh");
    // The normal variant is compiled without any define.
    EXPECT_EQ(stone1_inst.shader->defines[0], 0);
    EXPECT_STREQ(stone1_inst.shadowShader->defines, "SHADOW");
    // Name and value are two strings in one buffer: SHADOW takes six characters and a zero, so the
    // value starts at offset 7, with a leading space.
    EXPECT_STREQ(stone1_inst.shadowShader->defines + 7, " 1");
    // Both variants come from the same file, but different defines must give separate shader
    // objects.
    EXPECT_NE(stone1_inst.shader, stone1_inst.shadowShader);
    stone1_inst.close();
    castle_wall1_inst.close();
    // After closing, the pointers must be null so that nothing stale can be drawn with.
    EXPECT_EQ(stone1_inst.mesh, nullptr);
    EXPECT_EQ(stone1_inst.shader, nullptr);
    EXPECT_EQ(stone1_inst.decl, nullptr);
  }
}

TEST_F(InstTest, RecordsAreBatchedPerFilledBuffer) {
  tree1_inst.init("meshes/tree1.r3d");
  // 65536 / 52 is 1260.3, so 1260 whole records fit. The draw counts in the table below rest on
  // this number.
  ASSERT_EQ(common_vb_writer.vbSize / 52, 1260);
  struct Case {
    int records, perNode;
    // The expected batches depend on the buffer alone: 2000 = 1260 + 740 and 2521 = 1260 + 1260 +
    // 1, whether the records lie in large nodes or in nodes of 7 or 300.
    std::vector<int> draws;
  } cases[] = {{2000, 0, {1260, 740}}, {2000, 7, {1260, 740}}, {1260, 0, {1260}}, {1, 0, {1}}, {2521, 300, {1260, 1260, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    queue_simple(tree1_inst, c.records, c.perNode);
    // The total counts bytes, not records: 2000 records are 104000.
    ASSERT_EQ(tree1_inst.instances.total, c.records * 52);
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    start_inst_render();
    start_recording();
    tree1_inst.render();
    end_inst_render();
    d3d_recording = false;
    d3d->EndScene();
    // The exact case of 1260 shows two things: a full buffer leaves no empty draw behind, and the
    // 740 records of the run before take no room from this one.
    EXPECT_EQ(instanced_draws(tree1_inst.mesh), c.draws);
    // Drawing uses the list up, so each case starts from an empty one.
    EXPECT_EQ(tree1_inst.instances.first, nullptr);
    EXPECT_EQ(tree1_inst.instances.total, 0);
    // back to plain drawing at the end of the run
    auto f = d3d_recorded("SetStreamSourceFreq");
    ASSERT_GE(f.size(), 2u);
    // The last two calls must put both streams back to 1; otherwise later draws without instancing
    // would still be repeated.
    EXPECT_EQ(f[f.size() - 2]->args[1], 1);
    EXPECT_EQ(f[f.size() - 1]->args[1], 1);
    // stream 1 carries the records with their stride
    bool stream1 = false;
    // In SetStreamSource argument 0 is the stream and argument 3 the stride.
    for (const D3dCallRecord* r : d3d_recorded("SetStreamSource"))
      if (r->args[0] == 1 && r->args[3] == 52) stream1 = true;
    EXPECT_TRUE(stream1);
  }
}

TEST_F(InstTest, PartialRecordsAndEmptyListsDrawNothingExtra) {
  tree1_inst.init("meshes/tree1.r3d");
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_inst_render();
  start_recording();
  tree1_inst.render();  // empty: no device call at all
  EXPECT_TRUE(d3d_recorded_calls.empty());
  // 100 bytes hold one whole record and a remainder
  std::memset(tree1_inst.instances.append(100), 0, 100);
  // 100 / 52 gives one record and 48 bytes over. The rest must be dropped, as a second instance
  // would read past what was written.
  tree1_inst.render();
  d3d_recording = false;
  d3d->EndScene();
  EXPECT_EQ(instanced_draws(tree1_inst.mesh), std::vector<int>{1});
}

TEST_F(InstTest, StateCacheSkipsRepeatsUntilStart) {
  tree1_inst.init("meshes/tree1.r3d");
  stone1_inst.init("meshes/stone1.r3d");
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_inst_render();
  start_recording();
  // Two renders of the same type should set the declaration and shaders once, yet draw twice.
  for (int i = 0; i < 2; i++) {
    queue_simple(tree1_inst, 3);
    tree1_inst.render();
  }
  queue_simple(stone1_inst, 3);
  stone1_inst.render();  // same declaration and shader as the trees
  d3d_recording = false;
  EXPECT_EQ(count_calls("SetVertexDeclaration"), 1);
  EXPECT_EQ(count_calls("SetVertexShader"), 1);
  // The cache saves state calls but no draws: two for the trees and one for the stones.
  EXPECT_EQ(count_calls("DrawIndexedPrimitive"), 3);
  EXPECT_EQ(inst_cur_shader, tree1_inst.shader);

  // the shadow switch takes the shadow shader; a new run sets everything again
  InstRender::renderShadow = true;
  start_inst_render();
  // Starting a run forgets the remembered state, because other code may have changed the device in
  // between. That is why the unchanged declaration is set once more below.
  EXPECT_EQ(inst_cur_decl, nullptr);
  start_recording();
  queue_simple(tree1_inst, 2);
  tree1_inst.render();
  end_inst_render();
  d3d_recording = false;
  d3d->EndScene();
  EXPECT_EQ(count_calls("SetVertexDeclaration"), 1);
  auto vs = d3d_recorded("SetVertexShader");
  ASSERT_EQ(vs.size(), 1u);
  // The recorder keeps pointer arguments as 64-bit integers, so the expected shader pointer is
  // converted the same way.
  EXPECT_EQ(vs[0]->args[0], int64_t(reinterpret_cast<intptr_t>(tree1_inst.shadowShader->vs)));
  EXPECT_EQ(inst_cur_shader, tree1_inst.shadowShader);
}

TEST_F(InstTest, NodesReturnToThePoolAndAreReused) {
  tree1_inst.init("meshes/tree1.r3d");
  queue_simple(tree1_inst, 2000);  // more than one node
  // Collected before drawing, since render empties the list and the links change when the nodes
  // move to the pool.
  std::vector<InstDataNode*> nodes;
  for (InstDataNode* n = tree1_inst.instances.first; n; n = n->next) nodes.push_back(n);
  ASSERT_GE(nodes.size(), 2u);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_inst_render();
  tree1_inst.render();
  end_inst_render();
  d3d->EndScene();
  int pooled = 0;
  for (InstDataNode* n = inst_node_pool; n; n = n->next) {
    // A node must come back empty, or the next user would append behind old records.
    EXPECT_EQ(n->used, 0);
    // Counts only the nodes collected above, so other nodes already in the pool do not disturb the
    // sum.
    for (InstDataNode* o : nodes) pooled += n == o;
  }
  EXPECT_EQ(pooled, int(nodes.size()));
  // the next frame's records land in pooled nodes
  queue_simple(stone1_inst, 5);
  bool reused = false;
  // Any of the returned nodes will do; the order in which the pool hands them out is not fixed by
  // this test.
  for (InstDataNode* o : nodes) reused |= stone1_inst.instances.first == o;
  EXPECT_TRUE(reused);
  // These records are never drawn and stone1_inst is a global that outlives the test, so the list
  // is emptied by hand.
  stone1_inst.instances.clear();
}

TEST_F(InstTest, ManagedRenderersAreSharedByMesh) {
  InstRender* a = get_inst_renderer("meshes/tree1", "Simple");
  ASSERT_NE(a, nullptr);
  // Remembered to show that a second request returns the same renderer without taking another
  // reference to its mesh.
  int refs = a->mesh->refcount;
  EXPECT_EQ(get_inst_renderer("meshes/tree1", "Simple"), a);
  EXPECT_EQ(a->mesh->refcount, refs);
  InstRender* b = get_inst_renderer("meshes/castle_wall1", "Building");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getInstStride(), 24);
  // An empty or null name gives null and must add no entry; the size of 2 checked below covers
  // that.
  EXPECT_EQ(get_inst_renderer("", "Simple"), nullptr);
  EXPECT_EQ(get_inst_renderer(nullptr, "Simple"), nullptr);
  ASSERT_EQ(managed_inst_renderers.size(), 2);
  EXPECT_EQ(managed_inst_renderers[0], a);

  queue_simple(*a, 4);
  // 48 bytes are two Building records of 24.
  std::memset(b->instances.append(48), 0, 48);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_inst_render();
  start_recording();
  // Draws every managed renderer that has records. The two classes use different shaders, hence
  // two draws and two shader changes.
  managed_inst_render();
  end_inst_render();
  d3d_recording = false;
  d3d->EndScene();
  EXPECT_EQ(count_calls("DrawIndexedPrimitive"), 2);
  EXPECT_EQ(count_calls("SetVertexShader"), 2);

  close_inst_render_internals();
  EXPECT_EQ(managed_inst_renderers.size(), 0);
  // Besides the entries, the memory of the array itself must be gone.
  EXPECT_EQ(managed_inst_renderers.data, nullptr);
}

TEST_F(InstTest, FatalClassAndElementErrors) {
  // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test program
  // and leaves this process's state as it was.
  EXPECT_EXIT(get_inst_renderer("meshes/tree1", "Building"), testing::ExitedWithCode(100),
              "Expected class 'Building' for 'meshes/tree1', got 'Simple'");
  // a copy of the tree whose class is unknown
  std::string t = qmtest::read_file(dir + "meshes/tree1.r3d");
  size_t at = t.find("Simple");
  ASSERT_NE(at, std::string::npos);
  // The new name has the same length, so the string's length byte and all that follows in the file
  // stay valid.
  t.replace(at, 6, "Simplx");
  qmtest::write_file(dir + "odd.r3d", t);
  EXPECT_EXIT(get_inst_renderer("odd", "Simplx"), testing::ExitedWithCode(100),
              "Unknown instance renderer class 'Simplx' in 'odd'");
  // 27 mesh elements and 5 instance elements reach the limit of 32
  Mesh* m = get_mesh("meshes/tree1.r3d", true);
  // 27 + 5 = 32 is not below the limit: the list also needs room for its end mark.
  m->vsd.resize(27);
  EXPECT_EXIT(tree1_inst.init(m), testing::ExitedWithCode(100),
              "renderInst\\([0-9]+\\): failed ASSERT\\(mesh->vsd.size\\(\\)\\+inum<MAX_VDECL_LEN\\)");
  // The parent's mesh really was enlarged, so it is shortened again before it is released.
  m->vsd.resize(3);
  release_mesh(m);
}

// Counts past 16 bits: a mesh of 70,000 triangles is drawn with all of them, and one
// of 70,000 vertices with all of those (packed into one int they would wrap).
TEST_F(InstTest, LargeMeshCountsReachTheDraw) {
  // Loaded only to borrow its vertex layout and vertex size for the files built below.
  Mesh* tree = get_mesh("meshes/tree1.r3d", true);
  auto put = [](std::string& b, const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
  // Writes a string as the mesh file holds it: one length byte that does not count the end, the
  // characters, then a zero.
  auto put_str = [&](std::string& b, const char* t) {
    uint8_t l = uint8_t(std::strlen(t));
    put(b, &l, 1);
    b.append(t, l);
    b.push_back(0);
  };
  struct Case {
    int32_t vertices, triangles;
  } cases[] = {{3, 70000}, {70000, 2}};
  for (const Case& c : cases) {
    std::string body;
    put_str(body, "mesh.sh");
    put_str(body, "Simple");
    body.append(2, '\0');  // no textures, no records
    float params[4] = {};
    put(body, params, 16);
    uint8_t k = uint8_t(tree->vsd.size());
    put(body, &k, 1);
    // Each vertex element takes 6 bytes in the file.
    put(body, tree->vsd.data, size_t(k) * 6);
    int32_t counts[3] = {tree->vertexSize, c.vertices, c.triangles};
    put(body, counts, 12);
    // All vertices are zero. Only the counts are tested here, so nothing needs to be visible.
    body.append(size_t(tree->vertexSize) * size_t(c.vertices), '\0');
    for (int i = 0; i < c.triangles * 3; i++) {
      // Indices repeat 0, 1, 2, so they are valid for both meshes and fit into 16 bits even with
      // 70,000 vertices.
      uint16_t ix = uint16_t(i % 3);
      put(body, &ix, 2);
    }
    std::string file;
    // The file starts with the version and the size of the body, so the body has to be complete
    // before the header is written.
    uint32_t head[2] = {MESH_FILE_VERSION, uint32_t(body.size())};
    put(file, head, 8);
    file += body;
    qmtest::write_file(dir + "big.r3d", file);

    stone1_inst.init("big.r3d");
    ASSERT_EQ(stone1_inst.mesh->triangleCount, c.triangles);
    queue_simple(stone1_inst, 3);
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    start_inst_render();
    start_recording();
    stone1_inst.render();
    end_inst_render();
    d3d_recording = false;
    d3d->EndScene();
    // The helper also compares each draw's vertex and triangle counts with the mesh. Cut to 16
    // bits, 70,000 would arrive as 4,464.
    EXPECT_EQ(instanced_draws(stone1_inst.mesh), std::vector<int>{3});
    // Gives the mesh back before the next case writes a different one under the same name.
    stone1_inst.close();
  }
  release_mesh(tree);
}

// The named renderers outlive shut-down, which frees what they point at: destroying
// a renderer that was never closed must not touch the mesh or shader caches.
TEST_F(InstTest, DestroyingAnUnclosedRendererLeavesTheCachesAlone) {
  Mesh* m = get_mesh("meshes/stone1.r3d", true);
  // The result is not needed, as it is the same mesh again; the call is made for the count.
  // Initialising with a mesh pointer takes over a reference of the caller instead of adding one.
  get_mesh("meshes/stone1.r3d", true);  // the renderer's reference
  ASSERT_EQ(m->refcount, 2);
  InstRender* r = new SimpleInstRender;
  r->init(m);
  Shader* s = r->shader;
  Shader* shadow = r->shadowShader;
  // Read after init, so the renderer's own reference is included and deleting it must not lower
  // the count.
  int shaderRefs = s->refcount;
  queue_simple(*r, 2);
  InstDataNode* node = r->instances.first;
  delete r;
  EXPECT_EQ(m->refcount, 2);
  EXPECT_EQ(s->refcount, shaderRefs);
  // Two records fit into one node, so that node must now be the head of the pool.
  EXPECT_EQ(inst_node_pool, node);  // its nodes went back to the pool
  // The deleted renderer gave nothing back, so the test returns the references itself: one for
  // each shader and two for the mesh.
  destroy_shader(s);
  destroy_shader(shadow);
  release_mesh(m);
  release_mesh(m);
}

// A camera at (10, 5, 10) looking along +z with a 90 degree view.
void look_along_z() {
  // inst_place takes no camera, so these globals have to be set before it is called. The rows are
  // the camera's right, up and forward axes and its position.
  cur_view_itm = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(10, 5, 10, 1));
  set_frustum_planes(cur_view_itm, make_proj_tm(1.5707964f, 1, 0.1f, 512));
}

// Needs no device, only the camera globals, and so runs without the fixture. The world repeats
// every 256 units, and the copy nearest to the camera is the one tested: z = 250 is 240 away from
// 10, but its copy at -6 only 16.
TEST(InstPlace, WrapsNearTheCameraAndCullsByThePlanes) {
  look_along_z();
  struct Case {
    float x, z, radius;
    bool visible;
    float wx, wz;  // the copy chosen
  } cases[] = {
      {10, 30, 0, true, 10, 30},
      {10, 30 + 256, 0, true, 10, 30},        // one world further: its near copy
      {10 - 512, 30 - 256, 0, true, 10, 30},  // wrapped in both axes
      {10, 0, 0, false, 10, 0},               // behind the camera
      {10 + 256, 250, 0, false, 10, -6},      // behind, reached across the seam
      {40, 20, 0, false, 40, 20},             // right of the 45 degree edge
      {40, 20, 30, true, 40, 20},             // but its sphere reaches in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.z << " r" << c.radius);
    vec4f p = v_make(c.x, 0, c.z, 1);
    // The point is changed in place, and also when it is culled, so the wrapped position is
    // checked for the invisible rows too.
    EXPECT_EQ(inst_place(p, c.radius), c.visible);
    EXPECT_FLOAT_EQ(v_getx(p), c.wx);
    EXPECT_FLOAT_EQ(v_getz(p), c.wz);
    EXPECT_FLOAT_EQ(v_gety(p), 0);
  }
}

TEST_F(InstTest, AddHelpersQueueOnlyVisibleWrappedRecords) {
  tree1_inst.init("meshes/tree1.r3d");
  castle_wall1_inst.init("meshes/castle_wall1.r3d");
  look_along_z();
  // The scales 2, 3 and 4 differ, so swapped rows would show in the record. The position lies one
  // world further along z, at 286.
  Matrix44 tm = tm_make(v_make(2, 0, 0, 0), v_make(0, 3, 0, 0), v_make(0, 0, 4, 0), v_make(10, 1, 30 + 256, 1));
  EXPECT_TRUE(add_simple_inst(tree1_inst, tm, D3dColor(0xFF102030u), 1));
  tm.pos = v_make(10, 1, -20, 1);
  // z = -20 is 30 units behind the camera, far more than the radius of 1. Nothing may be queued,
  // which the total of one record confirms.
  EXPECT_FALSE(add_simple_inst(tree1_inst, tm, D3dColor(0xFF102030u), 1));
  ASSERT_EQ(tree1_inst.instances.total, 52);
  const SimpleInstData* d = static_cast<const SimpleInstData*>(tree1_inst.instances.first->data);
  EXPECT_EQ(d->right[0], 2);
  EXPECT_EQ(d->up[1], 3);
  EXPECT_EQ(d->forward[2], 4);
  // The record has to hold the wrapped position, 286 - 256 = 30, because the shader would
  // otherwise draw the far copy.
  EXPECT_EQ(d->pos[2], 30);
  EXPECT_EQ(d->color, 0xFF102030u);

  // cell 250 lies just behind x = 10 across the seam; cell (10, 40) ahead
  EXPECT_TRUE(add_building_inst(castle_wall1_inst, 10, 40 + 256, 2, 5, 1, D3dColor(0xFFFFFFFFu), 2));
  // Cell 250 wraps to -6, about 16 units behind the camera, which a radius of 2 does not bridge.
  EXPECT_FALSE(add_building_inst(castle_wall1_inst, 10, 250, 2, 0, 1, D3dColor(0xFFFFFFFFu), 2));
  ASSERT_EQ(castle_wall1_inst.instances.total, 24);
  const BuildingInstData* b = static_cast<const BuildingInstData*>(castle_wall1_inst.instances.first->data);
  EXPECT_EQ(b->x, 10);
  // Cells wrap like positions do: 296 - 256 = 40.
  EXPECT_EQ(b->z, 40);
  EXPECT_EQ(b->turn, 1);
  EXPECT_EQ(b->height, 2);
  tree1_inst.instances.clear();
  castle_wall1_inst.instances.clear();
}

TEST_F(InstTest, RenderersSurviveADeviceReset) {
  tree1_inst.init("meshes/tree1.r3d");
  // Resizes the device with a mesh, shaders and the shared stream alive. The renderer is not
  // initialised again, so its pointers have to stay usable.
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  ASSERT_NE(tree1_inst.mesh->vb->buffer, nullptr);
  ASSERT_NE(tree1_inst.shader->vs, nullptr);
  queue_simple(tree1_inst, 1300);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_inst_render();
  start_recording();
  tree1_inst.render();
  end_inst_render();
  d3d_recording = false;
  d3d->EndScene();
  // 1300 records split into 1260 and 40, so the shared stream still has its full size after the
  // reset.
  EXPECT_EQ(instanced_draws(tree1_inst.mesh), (std::vector<int>{1260, 40}));
}

// Pixels of the back buffer, 0xAARRGGBB, top row first.
std::vector<uint32_t> back_buffer(int& w) {
  IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
  // This function returns a value, so it can use only EXPECT checks; ASSERT needs a void function.
  EXPECT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  // The copy needs a surface in system memory with the same size and format as its source.
  EXPECT_EQ(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  EXPECT_EQ(d3d->GetRenderTargetData(bb, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint32_t> px(size_t(d.Width) * d.Height);
  // Copied row by row, because the pitch may be larger than the width times 4.
  for (UINT y = 0; y < d.Height; y++)
    std::memcpy(&px[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, d.Width * 4);
  sys->UnlockRect();
  sys->Release();
  // GetBackBuffer added a reference, and a back buffer still held would stop a later device reset.
  bb->Release();
  w = int(d.Width);
  return px;
}

TEST_F(InstTest, PixelsOfATreeAndAWall) {
  tree1_inst.init("meshes/tree1.r3d");
  castle_wall1_inst.init("meshes/castle_wall1.r3d");
  // camera at (0, 1.5, -6) looking along +z; white sun from above, no sky light
  Matrix44 view = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(0, -1.5f, 6, 1));
  // Vectors are rows here, so the view comes first and the projection second.
  Matrix44 glob = view * make_proj_tm(1.0f, float(W) / H, 0.1f, 100);
  set_vs_constants(0, &glob.m[0][0], 4);
  const float sun[4] = {1, 1, 1, 0}, none[4] = {0, 0, 0, 0}, up[4] = {0, 1, 0, 0};
  set_vs_constants(31 + 7, sun, 1);
  set_vs_constants(31 + 8, sun, 1);
  set_vs_constants(31 + 9, none, 1);
  set_vs_constants(43, up, 1);

  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  // Black, so that a pixel nobody drew reads as zero colour.
  clear_view_color(D3dColor(0xFF000000u));
  // Depth test and culling are off, so neither the draw order nor the winding of a triangle can
  // hide what is sampled below.
  set_zenable(false);
  set_cull_mode(0);
  set_blend_none();
  SimpleInstData tree{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1.5f, 0, 0}, 0xFFFFFFFFu};
  *static_cast<SimpleInstData*>(tree1_inst.instances.append(52)) = tree;
  BuildingInstData wall{2, 0, 0.0f, 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu};  // cell 2: centred at x = 2.5
  *static_cast<BuildingInstData*>(castle_wall1_inst.instances.append(24)) = wall;
  start_inst_render();
  tree1_inst.render();
  castle_wall1_inst.render();
  end_inst_render();
  d3d->EndScene();

  int w = 0;
  std::vector<uint32_t> px = back_buffer(w);
  auto at = [&](float x, float y) {  // world point on the z = 0 plane to its pixel
    vec4f c = v_make(x, y, 0, 1);
    // A point at z = 0 needs just the x, y and translation rows of the matrix.
    vec4f clip = v_add(v_add(v_mul(glob.row[0], x), v_mul(glob.row[1], y)), glob.row[3]);
    (void)c;
    float cw = v_getw(clip);
    // Maps -1..1 to pixels, with y turned round because row 0 is at the top. The point (0, 1.5)
    // lies on the camera's axis and lands in the middle, at (160, 120).
    int sx = int((v_getx(clip) / cw * 0.5f + 0.5f) * W), sy = int((0.5f - v_gety(clip) / cw * 0.5f) * H);
    return px[size_t(sy) * w + sx];
  };
  uint32_t leaves = at(-1.5f, 1.6f), wall_px = at(2.5f, 1.0f), sky = at(0.5f, 3.8f);
  auto ch = [](uint32_t c, int s) { return int((c >> s) & 0xFF); };
  // Asks for a clear lead of green over red and blue instead of an exact colour, which leaves room
  // for shading.
  EXPECT_GT(ch(leaves, 8), ch(leaves, 16) + 20) << std::hex << leaves;  // green foliage
  EXPECT_GT(ch(leaves, 8), ch(leaves, 0) + 20) << std::hex << leaves;
  EXPECT_GT(ch(wall_px, 16), 0x60) << std::hex << wall_px;  // grey stone
  // Red and blue within 48 of each other count as grey.
  EXPECT_NEAR(ch(wall_px, 16), ch(wall_px, 0), 0x30) << std::hex << wall_px;
  // A point beside both objects must keep the clear colour, which shows that the draws do not
  // simply cover the screen.
  EXPECT_EQ(sky & 0xFFFFFF, 0u) << std::hex << sky;
}

// The shadow shader writes the light-space depth dot(p, c9) of the caster into a
// floating-point target; the bent spline tube covers the middle of its curve.
TEST_F(InstTest, ShadowCastersWriteLightDepthAndSplinesBend) {
  tree1_inst.init("meshes/tree1.r3d");
  wyvern_body_inst.init("meshes/wyvern_body.r3d");
  Texture* rt = create_render_target(64, 64, 8);
  ASSERT_NE(rt, nullptr);
  const Matrix44 flat = tm_make(v_make(0.1f, 0, 0, 0), v_make(0, 0.1f, 0, 0), v_make(0, 0, 0.001f, 0),
                                v_make(0, -0.15f, 0.5f, 1));  // world x, y of -10..10 onto the target
  // This matrix has no perspective: clip x is 0.1 x and clip y is 0.1 y - 0.15.
  set_vs_constants(0, &flat.m[0][0], 4);
  const float depth[4] = {0, 0.5f, 0, 3};  // 3 + y / 2
  set_vs_constants(9, depth, 1);

  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  set_render_target(rt, 0, false);
  clear_view_color(D3dColor(0));
  set_zenable(false);
  set_cull_mode(0);
  set_blend_none();
  InstRender::renderShadow = true;
  SimpleInstData tree{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0xFFFFFFFFu};
  *static_cast<SimpleInstData*>(tree1_inst.instances.append(52)) = tree;
  start_inst_render();
  tree1_inst.render();
  end_inst_render();
  d3d->EndScene();

  IDirect3DSurface9 *surf = nullptr, *sys = nullptr;
  ASSERT_EQ(rt->tex->GetSurfaceLevel(0, &surf), D3D_OK);
  ASSERT_EQ(d3d->CreateOffscreenPlainSurface(64, 64, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(d3d->GetRenderTargetData(surf, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto half_at = [&](int x, int y) {
    // Each pixel holds four 16-bit floats, so index 4 * x is the first channel of pixel x. Rows
    // are stepped in bytes by the pitch, before the cast.
    return reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[4 * x];
  };
  // pixel row r samples clip y = 1 - 2 r / 64 (centres on whole pixels), so row 31
  // of the tree at x = 0 holds 3 + y / 2 with y = (clip y + 0.15) / 0.1
  uint16_t foot = half_at(32, 31);
  // Row 31 gives clip y = 1 - 62 / 64 = 0.03125, so y = 0.18125 / 0.1 = 1.8125 and the expected
  // depth is 3 + 0.90625 = 3.90625.
  float y = (1.0f - 62.0f / 64.0f + 0.15f) / 0.1f;
  EXPECT_EQ(foot >> 10, 0x10) << std::hex << foot;  // exponent of 2..4
  // Decodes the half float by hand. With the exponent checked above the value is 2 * (1 + fraction
  // / 1024); for 3.90625 the fraction is about 976.
  EXPECT_NEAR(2.0f * (1.0f + float(foot & 0x3FF) / 1024.0f), 3 + y / 2, 0.005f);
  // A corner outside the tree keeps the cleared zero, so the depth above was written by the
  // caster.
  EXPECT_EQ(half_at(2, 2), 0);
  sys->UnlockRect();
  sys->Release();
  surf->Release();
  release_texture(rt);

  // a spline from (-2, 1) to (2, 1) that bulges up to y = 2 on the screen of the pixel test
  InstRender::renderShadow = false;
  Matrix44 view = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(0, -1.5f, 6, 1));
  Matrix44 glob = view * make_proj_tm(1.0f, float(W) / H, 0.1f, 100);
  set_vs_constants(0, &glob.m[0][0], 4);
  const float sun[4] = {1, 1, 1, 0}, up[4] = {0, 1, 0, 0};
  for (int k = 7; k <= 9; k++) set_vs_constants(31 + k, sun, 1);
  set_vs_constants(43, up, 1);
  // Two end points, a tangent for each and four colours, 72 bytes in all. The tangents have equal
  // x, so the middle of the curve stays at x = 0, where it is sampled.
  SplineInstData seg{{-2, 1, 0}, {2, 1, 0}, {2, 4, 0, 0.3f}, {2, -4, 0, 0.3f}, 0xFF80FF80u, 0xFF80FF80u, 0xFFFF0000u, 0xFFFF0000u};
  std::memcpy(wyvern_body_inst.instances.append(72), &seg, 72);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  // Comes before the clear, which would otherwise hit the small shadow target still bound from the
  // first half.
  set_back_buffer_target();
  clear_view_color(D3dColor(0xFF000000u));
  start_inst_render();
  wyvern_body_inst.render();
  end_inst_render();
  d3d->EndScene();
  int w = 0;
  std::vector<uint32_t> px = back_buffer(w);
  auto at = [&](float x, float y) {
    vec4f clip = v_add(v_add(v_mul(glob.row[0], x), v_mul(glob.row[1], y)), glob.row[3]);
    float cw = v_getw(clip);
    int sx = int((v_getx(clip) / cw * 0.5f + 0.5f) * W), sy = int((0.5f - v_gety(clip) / cw * 0.5f) * H);
    return px[size_t(sy) * w + sx];
  };
  // the curve's middle is at y = 1 + (4 - (-4)) / 8 = 2; the straight line y = 1 stays empty there
  uint32_t mid = at(0, 2), chord = at(0, 1.0f);
  EXPECT_GT((mid >> 16) & 0xFF, 0x40u) << std::hex << mid;
  // Below 0x2000 in the low 16 bits means green under 0x20, so the tube is clearly red there.
  EXPECT_LT(mid & 0xFFFF, 0x2000u) << std::hex << mid;
  EXPECT_EQ(chord & 0xFFFFFF, 0u) << std::hex << chord;
}

// At high quality the deferred variant fills the three G-buffer targets: packed
// linear depth, albedo with the lit material, and the normal.
TEST_F(InstTest, DeferredVariantFillsTheGBuffer) {
  // Has to come before init, which chooses the deferred shader file.
  gfx_quality = 1;
  castle_wall1_inst.init("meshes/castle_wall1.r3d");
  // Direct3D 9 wants all targets bound together to be equally large, so the three are made alike,
  // at screen size.
  Texture* rts[3] = {create_screen_render_target(), create_screen_render_target(), create_screen_render_target()};
  for (Texture* t : rts) ASSERT_NE(t, nullptr);
  Matrix44 view = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(0, -1.5f, 6, 1));
  Matrix44 glob = view * make_proj_tm(1.0f, float(W) / H, 0.1f, 100);
  set_vs_constants(0, &glob.m[0][0], 4);
  // Only the last component is set, so the depth is 0.5 at any position and the expected bytes do
  // not depend on the wall's exact place.
  const float depth[4] = {0, 0, 0, 0.5f};
  set_vs_constants(9, depth, 1);

  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  for (int i = 0; i < 3; i++) {
    // Each target is cleared by itself in slot 0, and only then are all three bound to their own
    // slots.
    set_render_target(rts[i], 0, false);
    clear_view_color(D3dColor(0));
  }
  set_render_target(rts[0], 0, false);
  set_render_target(rts[1], 1, false);
  set_render_target(rts[2], 2, false);
  set_zenable(false);
  set_cull_mode(1);  // back faces (counter-clockwise) culled
  set_blend_none();
  BuildingInstData wall{-1, 0, 0.0f, 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu};  // centred at x = -0.5
  *static_cast<BuildingInstData*>(castle_wall1_inst.instances.append(24)) = wall;
  start_inst_render();
  castle_wall1_inst.render();
  end_inst_render();
  // Slots 1 and 2 are emptied, so later draws do not write into the targets and these can be
  // released.
  set_render_target(nullptr, 1, false);
  set_render_target(nullptr, 2, false);
  d3d->EndScene();

  // the wall's front face (normal -z) at world (-0.5, 1, -0.4)
  vec4f clip = v_add(v_add(v_add(v_mul(glob.row[0], -0.5f), v_mul(glob.row[1], 1.0f)), v_mul(glob.row[2], -0.4f)),
                     glob.row[3]);
  // Unlike in the pixel test the point is not at z = 0, so the z row went into the sum as well.
  int sx = int((v_getx(clip) / v_getw(clip) * 0.5f + 0.5f) * W), sy = int((0.5f - v_gety(clip) / v_getw(clip) * 0.5f) * H);
  uint32_t px[3];
  for (int i = 0; i < 3; i++) {
    IDirect3DSurface9 *surf = nullptr, *sys = nullptr;
    ASSERT_EQ(rts[i]->tex->GetSurfaceLevel(0, &surf), D3D_OK);
    ASSERT_EQ(d3d->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(d3d->GetRenderTargetData(surf, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // All three targets are read at the same pixel, so the values below describe one point of the
    // wall.
    px[i] = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + sy * lr.Pitch)[sx];
    sys->UnlockRect();
    sys->Release();
    surf->Release();
    release_texture(rts[i]);
  }
  EXPECT_EQ((px[0] >> 16) & 0xFF, 128u) << std::hex << px[0];  // depth 0.5 in the top byte
  EXPECT_EQ(px[1] >> 24, 0xFFu) << std::hex << px[1];          // lit material
  EXPECT_EQ(px[1] & 0xFFFFFF, 0x9A948Au) << std::hex << px[1];  // unlit stone albedo
  // Each component is stored as n * 0.5 + 0.5: 0 becomes 0x80 and -1 becomes 0, with x in red, y
  // in green and z in blue.
  EXPECT_EQ(px[2] & 0xFFFFFF, 0x808000u) << std::hex << px[2];  // normal (0, 0, -1)
}

}  // namespace
