// #if expressions: integer arithmetic over literals, defined() and object-like
// macros (undefined names count 0), with C's operators and precedence.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "sc_preprocess.h"

namespace shc {

namespace {

struct Token {
  enum Kind { NUM, ID, OP, END } kind;
  std::string text;
  int64_t num = 0;
};

bool tokenize(const std::string& s, std::vector<Token>& out, std::string* err) {
  // Matched in order, so two-character operators stand first; otherwise "<<" would come out as two
  // "<".
  static const char* ops[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "(", ")", "!", "~", "+", "-",
                              "*",  "/",  "%",  "<",  ">",  "&",  "^",  "|",  "?", ":", ","};
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (isspace((unsigned char)c)) {
      i++;
    } else if (isdigit((unsigned char)c)) {
      char* end;
      // Base 0 reads 0x10 as 16 and 010 as 8. The value is kept signed, so 0xffffffffffffffff
      // becomes -1.
      Token t{Token::NUM, "", (int64_t)strtoull(s.c_str() + i, &end, 0)};
      i = end - s.c_str();
      while (i < s.size() && (s[i] == 'u' || s[i] == 'U' || s[i] == 'l' || s[i] == 'L')) i++;
      // Rejects what strtoull stopped at: 1.5, 12ab, or 08, where octal reading ends after the 0.
      if (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '_' || s[i] == '.')) {
        *err = "invalid number in #if";
        return false;
      }
      out.push_back(t);
    } else if (isalpha((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
      out.push_back({Token::ID, s.substr(i, j - i)});
      i = j;
    } else {
      bool found = false;
      for (const char* op : ops) {
        size_t n = strlen(op);
        if (s.compare(i, n, op) == 0) {
          out.push_back({Token::OP, op});
          i += n;
          found = true;
          break;
        }
      }
      if (!found) {
        *err = std::string("unexpected character '") + c + "' in #if";
        return false;
      }
    }
  }
  return true;
}

// Replaces defined(X) and macro names by numbers, expanding macro bodies in place.
bool expand(const std::vector<Token>& in, const Macros& macros, std::unordered_set<std::string>& active,
            std::vector<Token>& out, std::string* err) {
  for (size_t i = 0; i < in.size(); i++) {
    const Token& t = in[i];
    if (t.kind != Token::ID) {
      out.push_back(t);
      continue;
    }
    // Handled before the macro lookup, so the name after defined is tested and not expanded.
    if (t.text == "defined") {
      size_t j = i + 1;
      bool paren = j < in.size() && in[j].kind == Token::OP && in[j].text == "(";
      if (paren) j++;
      if (j >= in.size() || in[j].kind != Token::ID) {
        *err = "'defined' without a macro name";
        return false;
      }
      out.push_back({Token::NUM, "", macros.count(in[j].text) ? 1 : 0});
      if (paren) {
        j++;
        if (j >= in.size() || in[j].text != ")") {
          *err = "missing ')' after 'defined'";
          return false;
        }
      }
      i = j;
      continue;
    }
    auto m = macros.find(t.text);
    // active holds the macros being expanded now. A name met inside its own body counts 0, which
    // ends the recursion: A defined as A+1 gives 0+1 = 1.
    if (m == macros.end() || active.count(t.text)) {
      out.push_back({Token::NUM, "", 0});
      continue;
    }
    if (m->second.function_like) {
      *err = "function-like macro '" + t.text + "' in #if";
      return false;
    }
    // Bounds the recursion for long chains of different macros, which the self-reference test
    // alone would not stop.
    if (active.size() > 64) {
      *err = "macro expansion too deep in #if";
      return false;
    }
    std::vector<Token> body;
    if (!tokenize(m->second.value, body, err)) return false;
    active.insert(t.text);
    // The body's tokens are spliced in without parentheses, as in C: with T as 1+2, T*3 is 1+2*3 =
    // 7. Erasing the name afterwards lets it be used again later in the same expression.
    bool ok = expand(body, macros, active, out, err);
    active.erase(t.text);
    if (!ok) return false;
  }
  return true;
}

class Parser {
 public:
  Parser(const std::vector<Token>& t, std::string* e) : toks(t), err(e) {}
  bool parse(int64_t* v) {
    if (!ternary(v)) return false;
    if (peek().kind != Token::END) return fail("unexpected '" + peek().text + "' in #if");
    return true;
  }

 private:
  const std::vector<Token>& toks;
  std::string* err;
  size_t pos = 0;

  const Token& peek() {
    // A shared end token lets callers look past the last token without a bounds check; its text
    // serves the error messages.
    static const Token end{Token::END, "end of line"};
    return pos < toks.size() ? toks[pos] : end;
  }
  bool is(const char* op) { return peek().kind == Token::OP && peek().text == op; }
  bool fail(const std::string& m) {
    // The first message wins, so an outer rule cannot cover the real cause. It relies on
    // eval_expression clearing the string.
    if (err->empty()) *err = m;
    return false;
  }

  bool ternary(int64_t* v) {
    if (!binary(0, v)) return false;
    if (!is("?")) return true;
    pos++;
    int64_t a, b;
    // Both arms go through ternary, so a ? b : c ? d : e groups from the right.
    if (!ternary(&a)) return false;
    if (!is(":")) return fail("missing ':' in #if");
    pos++;
    if (!ternary(&b)) return false;
    *v = *v ? a : b;
    return true;
  }

  static int precedence(const std::string& op) {
    // Rows run from loosest to tightest, and l + 1 is the level: || is 1, * is 10. Zero means no
    // binary operator; short rows are padded with null.
    static const char* levels[][4] = {{"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
                                      {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    for (int l = 0; l < 10; l++)
      for (const char* o : levels[l])
        if (o && op == o) return l + 1;
    return 0;
  }

  bool binary(int minLevel, int64_t* v) {
    if (!unary(v)) return false;
    for (;;) {
      const Token& t = peek();
      int level = t.kind == Token::OP ? precedence(t.text) : 0;
      // The right side takes only tighter operators, so equal ones group from the left: in 10-4-3
      // the inner call returns 4 at the second minus, giving 6 and then 3. In 1+2*3 it takes 2*3
      // first, giving 7.
      if (level == 0 || level <= minLevel) return true;
      std::string op = t.text;
      pos++;
      int64_t r;
      if (!binary(level, &r)) return false;
      // Sums, products and left shifts are computed unsigned, so overflow wraps instead of being
      // undefined. Shift counts outside 0 to 63 give 0.
      int64_t a = *v;
      if (op == "||") *v = a || r;
      else if (op == "&&") *v = a && r;
      else if (op == "|") *v = a | r;
      else if (op == "^") *v = a ^ r;
      else if (op == "&") *v = a & r;
      else if (op == "==") *v = a == r;
      else if (op == "!=") *v = a != r;
      else if (op == "<") *v = a < r;
      else if (op == ">") *v = a > r;
      else if (op == "<=") *v = a <= r;
      else if (op == ">=") *v = a >= r;
      else if (op == "<<") *v = (r < 0 || r > 63) ? 0 : (int64_t)((uint64_t)a << r);
      else if (op == ">>") *v = (r < 0 || r > 63) ? 0 : a >> r;
      else if (op == "+") *v = (int64_t)((uint64_t)a + (uint64_t)r);
      else if (op == "-") *v = (int64_t)((uint64_t)a - (uint64_t)r);
      else if (op == "*") *v = (int64_t)((uint64_t)a * (uint64_t)r);
      else {
        if (r == 0) return fail("division by zero in #if");
        // The quotient 2^63 does not fit in int64_t, and the division would be undefined.
        if (a == INT64_MIN && r == -1) return fail("overflow in #if");
        *v = op == "/" ? a / r : a % r;
      }
    }
  }

  bool unary(int64_t* v) {
    const Token& t = peek();
    if (t.kind == Token::NUM) {
      *v = t.num;
      pos++;
      return true;
    }
    if (t.kind != Token::OP) return fail("expected a value in #if, got " + t.text);
    std::string op = t.text;
    pos++;
    if (op == "(") {
      if (!ternary(v)) return false;
      if (!is(")")) return fail("missing ')' in #if");
      pos++;
      return true;
    }
    if (op != "!" && op != "~" && op != "-" && op != "+") return fail("unexpected '" + op + "' in #if");
    // The operand is another unary, so !!x works and a sign binds before a binary operator: -2+3
    // is 1.
    if (!unary(v)) return false;
    if (op == "!") *v = !*v;
    else if (op == "~") *v = ~*v;
    else if (op == "-") *v = (int64_t)(0 - (uint64_t)*v);
    return true;
  }
};

}  // namespace

bool eval_expression(const std::string& expr, const Macros& macros, int64_t* value, std::string* error) {
  std::vector<Token> raw, toks;
  std::unordered_set<std::string> active;
  error->clear();
  if (!tokenize(expr, raw, error) || !expand(raw, macros, active, toks, error)) return false;
  // Blank text ends here, and so does a lone name whose macro body is empty, since expand adds no
  // tokens for it.
  if (toks.empty()) {
    *error = "#if without an expression";
    return false;
  }
  Parser p(toks, error);
  return p.parse(value);
}

}  // namespace shc
