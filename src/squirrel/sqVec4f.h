// SqVec4f: the native object behind the script class "vec4f", a general-allocator
// block holding one vec4f; the class's script methods are members of this struct.
#pragma once
#include "core/vec4f.h"
#include "squirrel/sqClassBind.h"

struct SqVec4f {
  vec4f v;
};
