// Dynamic vertex writer; filled in with the renderer.
#include "render/dynVBWriter.h"

DynVBWriter common_vb_writer;

void DynVBWriter::init(int bytes, int buffers) {}
void DynVBWriter::release() {}
