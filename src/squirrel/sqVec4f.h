// SqVec4f: the native object behind the script class "vec4f", a general-allocator
// block holding one vec4f; the class's script methods are members of this struct
// (bound and defined with the script math, world/scriptMath.cpp).
#pragma once
#include "core/vec4f.h"
#include "squirrel/sqClassBind.h"

struct ScriptVec;

struct SqVec4f {
  vec4f v;

  float _get(int i);
  void _set(int i, float value);
  vec4f _add(const ScriptVec& o);
  vec4f _sub(const ScriptVec& o);
  vec4f _mul(const ScriptVec& o);
  vec4f _div(const ScriptVec& o);
  vec4f _unm();
  int _cmp(const ScriptVec& o);
};
