// The compiler's preprocessor: includes through the caller's handler, conditionals,
// defines kept for the driver, and a map from output lines to files and lines.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shader_compiler.h"

namespace shc {

struct Macro {
  std::string value;
  bool function_like = false;
};
using Macros = std::unordered_map<std::string, Macro>;

struct SourceLine {
  int file;  // index into Preprocessed::files; -1 for the lines the compiler adds
  int line;
};

struct Preprocessed {
  std::string text;
  std::vector<SourceLine> lines;  // one per line of text
  std::vector<std::string> files;
  std::string errors;             // "file(line): error: ..." lines
};

// Evaluates a #if / #elif expression; false with a message on a malformed one.
bool eval_expression(const std::string& expr, const Macros& macros, int64_t* value, std::string* error);

// Appends the preprocessed main source to out (after whatever out already holds).
// macros holds the define list on entry and every definition seen on exit.
bool preprocess(const char* src, size_t size, const char* name, ID3DInclude* include, Macros& macros,
                Preprocessed& out);

}  // namespace shc
