// Uncompressed 32-bit true-colour TGA images: reading and writing on any byte
// stream, and loading and saving data files. Pixels are D3dColor words (B, G, R, A).
#pragma once
#include "cont/zu_dynArray.h"
#include "core/streams.h"

// Rows come back in file order (the descriptor is not looked at). Throws InputStream::Exception.
void read_tga(InputStream& s, int& width, int& height, DynArray<unsigned>& pixels);
// pixels: rows of width pixels, stride bytes apart, top row first; written bottom-up.
// Throws OutputStream::Exception (also for a size a TGA header cannot hold).
void write_tga(OutputStream& s, const void* pixels, int width, int height, int stride);

// Data paths through make_full_path; false on any failure, nothing logged.
bool load_tga(const char* path, int& width, int& height, DynArray<unsigned>& pixels);
bool save_tga(const char* path, const void* pixels, int width, int height, int stride);
