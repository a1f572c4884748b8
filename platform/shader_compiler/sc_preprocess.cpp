// Preprocessing of one ".sh" source: comments removed, lines joined, conditionals
// resolved, #include expanded through the caller's handler; #define/#undef are kept
// in the text for the driver and tracked for the conditionals.
#include <cctype>

#include "sc_preprocess.h"

namespace shc {

namespace {

// Turns one source into text without comments, dropped branches or include lines, and records for
// each output line the file and line it came from. preprocess strips the comments and hands the
// text to Run::file, which joins continued lines and passes those starting with # to directive. An
// #include goes through include_file back into Run::file, so the included lines land where the
// #include stood. Macros and output are shared by the whole run, while the stack of open
// conditionals belongs to one file. An error is added to out.errors and the walk goes on, so one
// run can report several.
constexpr int MAX_INCLUDE_DEPTH = 32;

// Comments become a blank (or the newlines they held); "..." is left alone so that
// an include path may hold slashes.
std::string strip_comments(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  bool quote = false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    // A NUL ends the text even when n is larger, so a size that counts the terminator adds no
    // stray character.
    if (c == '\0') break;
    if (quote) {
      out += c;
      // A newline also ends a string, so an unpaired quote can hide comment marks only up to the
      // end of its line.
      if (c == '"' || c == '\n') quote = false;
    } else if (c == '"') {
      quote = true;
      out += c;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') i++;
      if (i < n) out += '\n';
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      out += ' ';
      while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
        if (s[i] == '\n') out += '\n';
        i++;
      }
      i++;  // past the '/'
    } else {
      out += c;
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace((unsigned char)s[a])) a++;
  while (b > a && isspace((unsigned char)s[b - 1])) b--;
  return s.substr(a, b - a);
}

// One open #if group. Looking at the innermost group is enough to know whether a line is kept,
// because active is set only when outer is true.
struct Cond {
  bool active;     // lines of this branch are kept
  bool taken;      // some branch of the group was taken
  bool seen_else;
  bool outer;      // the enclosing group is active
};

class Run {
 public:
  Run(ID3DInclude* inc, Macros& m, Preprocessed& o) : include(inc), macros(m), out(o) {}

  // Returns false if anything in the text or in its includes failed. data is the pointer the text
  // came from, given to the handler as the parent of nested includes; depth is 0 for the main
  // source.
  bool file(const std::string& text, int index, const void* data, int depth) {
    const std::string& name = out.files[index];
    std::vector<Cond> conds;
    size_t pos = 0;
    int line = 0;
    bool ok = true;
    // The test is <= so that an empty text still gives one blank line; "a\n" gives two, "a" and a
    // blank one.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string ln = text.substr(pos, end - pos);
      // The CR must go first, or the backslash of a continued CRLF line would not be the last
      // character.
      if (!ln.empty() && ln.back() == '\r') ln.pop_back();
      line++;
      int first = line, extra = 0;
      // backslash-newline continues the line; the joined lines stay as blanks
      while (!ln.empty() && ln.back() == '\\' && end < text.size()) {
        ln.pop_back();
        pos = end + 1;
        end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string more = text.substr(pos, end - pos);
        if (!more.empty() && more.back() == '\r') more.pop_back();
        ln += more;
        line++, extra++;
      }
      bool last = end >= text.size();
      pos = end + 1;
      bool active = conds.empty() || conds.back().active;
      std::string t = trim(ln);
      if (!t.empty() && t[0] == '#') {
        if (!directive(t, name, index, first, data, depth, conds, active)) ok = false;
      } else if (active) {
        emit(ln, index, first);
      } else {
        emit("", index, first);
      }
      for (int k = 0; k < extra; k++) emit("", index, first + 1 + k);
      if (last) break;
    }
    // conds is local to this call, so an #if must be closed in the file that opened it, and an
    // #endif cannot close a group of the including file.
    if (!conds.empty()) ok = error(name, line, "unterminated #if");
    return ok;
  }

 private:
  ID3DInclude* include;
  Macros& macros;
  Preprocessed& out;

  // Output is added only here, one newline and one map entry at a time, which keeps text and lines
  // in step. The text passed in must hold no newline of its own.
  void emit(const std::string& text, int file, int line) {
    out.text += text;
    out.text += '\n';
    out.lines.push_back({file, line});
  }

  // The result is false in every case, so that a caller can report and fail in one return
  // statement.
  bool error(const std::string& file, int line, const std::string& msg) {
    out.errors += file + "(" + std::to_string(line) + "): error: " + msg + "\n";
    return false;
  }

  // Skips blanks from *pos, takes letters, digits and underscores, and leaves *pos just past them.
  // The word is empty when some other character comes first.
  static std::string word(const std::string& s, size_t* pos) {
    size_t i = *pos;
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
    size_t j = i;
    while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
    *pos = j;
    return s.substr(i, j - i);
  }

  bool directive(const std::string& t, const std::string& name, int index, int line, const void* data, int depth,
                 std::vector<Cond>& conds, bool active) {
    size_t p = 1;
    std::string d = word(t, &p);
    std::string rest = trim(t.substr(p));
    auto condition = [&](bool* value) {
      if (d == "ifdef" || d == "ifndef") {
        size_t q = 0;
        std::string m = word(rest, &q);
        if (m.empty()) return error(name, line, "#" + d + " without a macro name");
        *value = macros.count(m) ? d == "ifdef" : d == "ifndef";
        return true;
      }
      int64_t v = 0;
      std::string msg;
      if (!eval_expression(rest, macros, &v, &msg)) return error(name, line, msg);
      *value = v != 0;
      return true;
    };
    if (d == "if" || d == "ifdef" || d == "ifndef") {
      bool v = false;
      // Inside a dropped branch the condition is not evaluated, so it may be malformed without
      // causing an error.
      bool ok = !active || condition(&v);
      // The group is pushed even when its condition failed, so that its #endif still finds a
      // match.
      conds.push_back({active && v, active && v, false, active});
      emit("", index, line);
      return ok;
    }
    if (d == "elif" || d == "else" || d == "endif") {
      emit("", index, line);
      if (conds.empty() || (d != "endif" && conds.back().seen_else))
        return error(name, line, "#" + d + " without a matching #if");
      Cond& c = conds.back();
      if (d == "endif") {
        conds.pop_back();
      } else if (d == "else") {
        c.seen_else = true;
        c.active = c.outer && !c.taken;
        c.taken = c.taken || c.active;
      } else {
        bool v = false;
        // Once a branch was taken, later conditions are not evaluated. After a malformed one,
        // active and taken stay false, so a following #else can still be kept.
        if (c.outer && !c.taken && !condition(&v)) return false;
        c.active = c.outer && !c.taken && v;
        c.taken = c.taken || c.active;
      }
      return true;
    }
    if (!active) {
      emit("", index, line);
      return true;
    }
    if (d == "include") return include_file(rest, name, index, line, data, depth);
    if (d == "define" || d == "undef") {
      size_t q = 0;
      std::string m = word(rest, &q);
      if (m.empty() || isdigit((unsigned char)m[0])) return error(name, line, "#" + d + " without a macro name");
      if (d == "undef") {
        macros.erase(m);
      } else {
        Macro mac;
        // Only a parenthesis right after the name makes a function-like macro: "F(x) x" is one,
        // while "F (x)" defines F as "(x)".
        mac.function_like = q < rest.size() && rest[q] == '(';
        mac.value = mac.function_like ? "" : trim(rest.substr(q));
        macros[m] = mac;
      }
      emit(t, index, line);
      return true;
    }
    if (d == "error") {
      emit("", index, line);
      return error(name, line, "#error " + rest);
    }
    // the compiler writes #version itself, and its own line map replaces #line
    if (d == "version" || d == "line" || d.empty()) {
      emit("", index, line);
      return true;
    }
    emit(t, index, line);
    return true;
  }

  bool include_file(const std::string& rest, const std::string& name, int index, int line, const void* data,
                    int depth) {
    char close = rest.empty() ? 0 : rest[0] == '"' ? '"' : rest[0] == '<' ? '>' : 0;
    size_t e = close ? rest.find(close, 1) : std::string::npos;
    // For "a.sh" in quotes the closing quote is at 5, giving a name of 4 characters; a closing
    // mark at 1 means an empty name.
    if (e == std::string::npos || e == 1) return error(name, line, "malformed #include");
    std::string inc = rest.substr(1, e - 1);
    if (!include) return error(name, line, "#include \"" + inc + "\" without an include handler");
    // With the main source at depth 0, 32 nested levels are read and the next is refused, which
    // also stops a file that keeps including itself.
    if (depth >= MAX_INCLUDE_DEPTH) return error(name, line, "#include nested too deeply");
    const void* idata = nullptr;
    UINT bytes = 0;
    HRESULT hr = include->Open(close == '"' ? D3D_INCLUDE_LOCAL : D3D_INCLUDE_SYSTEM, inc.c_str(), data, &idata, &bytes);
    // A null pointer with zero bytes is accepted as an empty file.
    if (FAILED(hr) || (!idata && bytes)) return error(name, line, "can't open include file '" + inc + "'");
    int child = (int)out.files.size();
    out.files.push_back(inc);
    std::string text = strip_comments((const char*)idata, bytes);
    bool ok = file(text, child, idata, depth + 1);
    // Close has to wait until the walk is over, because nested Open calls receive idata as their
    // parent.
    include->Close(idata);
    return ok;
  }
};

}  // namespace

bool preprocess(const char* src, size_t size, const char* name, ID3DInclude* include, Macros& macros,
                Preprocessed& out) {
  // Taken before the push, so that files already in out keep their indices.
  int index = (int)out.files.size();
  out.files.push_back(name && *name ? name : "<source>");
  Run run(include, macros, out);
  return run.file(strip_comments(src, size), index, src, 0);
}

}  // namespace shc
