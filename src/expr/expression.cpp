/*
 * Turns a formula text into a tree of nodes and computes its value against named variables.
 * Compiling runs a recursive-descent parser in which each precedence level calls the next tighter
 * one and joins the operands through binary and finish. Evaluating walks that tree with eval,
 * which hands function calls, comparisons and arithmetic to helpers. Both halves return the first
 * error they meet as the unexpected side of std::expected and do not try to recover. Tree height
 * and argument counts are checked while parsing, and the evaluator relies on both without checking
 * them again.
 */
#include "expr/expression.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ombrel::expr {

// ---------------------------------------------------------------- context

Context& Context::set(std::string name, Value v) {
  // Setting a name again overwrites its value in place, so a name occurs at most once and find
  // cannot meet a stale duplicate. The search is linear, which suits a handful of variables.
  for (auto& [n, value] : vars_) {
    if (n == name) {
      value = v;
      return *this;
    }
  }
  vars_.emplace_back(std::move(name), v);
  return *this;
}

// The pointer leads into vars_, so a later set that adds a name may reallocate the vector and
// leave it dangling. eval copies the value out at once.
const Value* Context::find(std::string_view name) const {
  for (const auto& [n, value] : vars_)
    if (n == name) return &value;
  return nullptr;
}

// ---------------------------------------------------------------- tree

enum class Op {
  // Neg, Plus and Not belong to unary nodes, the rest to binary ones. eval handles And and Or
  // itself, passes Eq to Ge to compare, and sends what remains to arithmetic.
  Or, And, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod, Pow, Neg, Plus, Not,
};

enum class Func {
  Abs, Min, Max, Floor, Ceil, Round, Trunc, Sqrt, Exp, Ln, Log10, Log2, Pow,
  Sin, Cos, Tan, If,
};

// The argument limits are enforced by parse_identifier, which is why call can index its arguments
// without checking how many there are.
struct FuncInfo {
  std::string_view name;
  Func func;
  int min_args;
  int max_args;  // -1: no upper bound
};

// Names match exactly, including case. A new function needs an entry here, a Func value and a case
// in call; without the case it compiles but evaluates to "invalid function".
constexpr std::array kFunctions{
    FuncInfo{"abs", Func::Abs, 1, 1},     FuncInfo{"min", Func::Min, 2, -1},
    FuncInfo{"max", Func::Max, 2, -1},    FuncInfo{"floor", Func::Floor, 1, 1},
    FuncInfo{"ceil", Func::Ceil, 1, 1},   FuncInfo{"round", Func::Round, 1, 1},
    FuncInfo{"trunc", Func::Trunc, 1, 1}, FuncInfo{"sqrt", Func::Sqrt, 1, 1},
    FuncInfo{"exp", Func::Exp, 1, 1},     FuncInfo{"ln", Func::Ln, 1, 1},
    FuncInfo{"log10", Func::Log10, 1, 1}, FuncInfo{"log2", Func::Log2, 1, 1},
    FuncInfo{"pow", Func::Pow, 2, 2},     FuncInfo{"sin", Func::Sin, 1, 1},
    FuncInfo{"cos", Func::Cos, 1, 1},     FuncInfo{"tan", Func::Tan, 1, 1},
    FuncInfo{"if", Func::If, 3, 3},
};

// One struct serves all kinds, and kind tells which fields count. args holds one operand for
// Unary, two for Binary (left, then right) and the argument list for Call; it stays empty for the
// other two.
struct Node {
  enum class Kind { Literal, Variable, Unary, Binary, Call } kind;
  Value literal{};
  std::string name;  // variable or function name
  Op op{};
  Func func{};
  std::vector<std::unique_ptr<Node>> args;
  int depth = 1;  // height of the tree below and including this node
};

namespace {

using NodePtr = std::unique_ptr<Node>;
using Result = std::expected<Value, std::string>;

NodePtr make(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

// ---------------------------------------------------------------- parser

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // The check for leftover text matters because parse_or simply stops where no operator follows:
  // "1 2" parses as 1, and the 2 is then reported at position 3.
  std::expected<NodePtr, std::string> parse() {
    skip_blanks();
    if (pos_ >= s_.size()) return std::unexpected(std::string("empty expression"));
    auto root = parse_or();
    if (!root) return root;
    skip_blanks();
    if (pos_ < s_.size()) return unexpected_here();
    return root;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  // Number of parse_unary calls now active. Parentheses, function arguments, prefixes and
  // exponents all recurse through parse_unary, so counting there covers the whole parser. Some
  // error returns leave the count raised, which does not matter since the first error ends the
  // parse.
  int depth_ = 0;

  // Bounds recursion so that a hostile text cannot exhaust the stack.
  static constexpr int kMaxDepth = 256;

  void skip_blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' ||
                                s_[pos_] == '\r' || s_[pos_] == '\f' || s_[pos_] == '\v'))
      ++pos_;
  }

  // Blanks are consumed even when the token does not match. skip_blanks never moves pos_ past the
  // end, which substr needs, as it throws for a start beyond the size.
  bool eat(std::string_view tok) {
    skip_blanks();
    if (s_.substr(pos_, tok.size()) != tok) return false;
    pos_ += tok.size();
    return true;
  }

  // Positions count bytes from 1. Blanks are skipped first so the message names the offending
  // character and not the space before it.
  std::unexpected<std::string> unexpected_here() {
    skip_blanks();
    if (pos_ >= s_.size()) return std::unexpected(std::string("unexpected end of expression"));
    return std::unexpected(fmt::format("unexpected '{}' at position {}", s_[pos_], pos_ + 1));
  }

  using Parsed = std::expected<NodePtr, std::string>;

  // Evaluation recurses over the tree, so its height is bounded: a long
  // chain such as 1+1+...+1 builds a tree as tall as it is long.
  static constexpr int kMaxHeight = 256;

  // Nodes are built bottom-up, so the children's heights are already final here. In 1+1+1 the
  // leaves have height 1, the first sum 2 and the second 3; a chain of 256 ones just fits and 257
  // fail. Literals and variables skip this step and keep the default of 1.
  Parsed finish(NodePtr n) {
    for (const auto& a : n->args) n->depth = std::max(n->depth, a->depth + 1);
    if (n->depth > kMaxHeight) return std::unexpected(std::string("expression nested too deeply"));
    return n;
  }

  Parsed binary(Op op, NodePtr lhs, NodePtr rhs) {
    auto n = make(Node::Kind::Binary);
    n->op = op;
    n->args.push_back(std::move(lhs));
    n->args.push_back(std::move(rhs));
    return finish(std::move(n));
  }

  Parsed parse_or() {
    auto lhs = parse_and();
    // lhs is tested before eat, so an error from binary ends the loop without consuming more text.
    // Folding into lhs makes the operator left-associative; the other binary levels work the same
    // way.
    while (lhs && eat("||")) {
      auto rhs = parse_and();
      if (!rhs) return rhs;
      lhs = binary(Op::Or, std::move(*lhs), std::move(*rhs));
    }
    return lhs;
  }

  Parsed parse_and() {
    auto lhs = parse_cmp();
    while (lhs && eat("&&")) {
      auto rhs = parse_cmp();
      if (!rhs) return rhs;
      lhs = binary(Op::And, std::move(*lhs), std::move(*rhs));
    }
    return lhs;
  }

  // All comparisons share one level and chain to the left. 1 < 2 < 3 becomes (1 < 2) < 3, which
  // compiles but fails in evaluation because the left side is a boolean, while 1 < 2 == true is
  // valid.
  Parsed parse_cmp() {
    auto lhs = parse_add();
    while (lhs) {
      Op op;
      // Two-character operators first so "<=" is not read as "<".
      if (eat("==")) op = Op::Eq;
      else if (eat("!=")) op = Op::Ne;
      else if (eat("<=")) op = Op::Le;
      else if (eat(">=")) op = Op::Ge;
      else if (eat("<")) op = Op::Lt;
      else if (eat(">")) op = Op::Gt;
      else break;
      auto rhs = parse_add();
      if (!rhs) return rhs;
      lhs = binary(op, std::move(*lhs), std::move(*rhs));
    }
    return lhs;
  }

  // Folding to the left gives 10 - 4 - 3 the meaning (10 - 4) - 3 = 3.
  Parsed parse_add() {
    auto lhs = parse_mul();
    while (lhs) {
      Op op;
      if (eat("+")) op = Op::Add;
      else if (eat("-")) op = Op::Sub;
      else break;
      auto rhs = parse_mul();
      if (!rhs) return rhs;
      lhs = binary(op, std::move(*lhs), std::move(*rhs));
    }
    return lhs;
  }

  // Operands come from parse_unary, so a sign may follow the operator, as in 2 * -3.
  Parsed parse_mul() {
    auto lhs = parse_unary();
    while (lhs) {
      Op op;
      if (eat("*")) op = Op::Mul;
      else if (eat("/")) op = Op::Div;
      else if (eat("%")) op = Op::Mod;
      else break;
      auto rhs = parse_unary();
      if (!rhs) return rhs;
      lhs = binary(op, std::move(*lhs), std::move(*rhs));
    }
    return lhs;
  }

  // A prefix takes everything parse_power reads as its operand and so binds looser than ^: -2 ^ 2
  // is -(2 ^ 2) = -4.
  Parsed parse_unary() {
    if (++depth_ > kMaxDepth) return std::unexpected(std::string("expression nested too deeply"));
    Parsed out;
    Op op{};
    bool prefix = true;
    skip_blanks();
    // "!=" never starts an operand, so a lone '!' here is the negation.
    if (eat("-")) op = Op::Neg;
    else if (eat("+")) op = Op::Plus;
    else if (eat("!")) op = Op::Not;
    else prefix = false;
    if (prefix) {
      auto operand = parse_unary();
      if (!operand) {
        out = std::move(operand);
      } else {
        auto n = make(Node::Kind::Unary);
        n->op = op;
        n->args.push_back(std::move(*operand));
        out = finish(std::move(n));
      }
    } else {
      out = parse_power();
    }
    // Both branches meet here instead of returning early, so the count drops again for each
    // operand that parsed; otherwise a long flat formula would reach the limit.
    --depth_;
    return out;
  }

  // The exponent goes through parse_unary, which comes back here, and that makes ^
  // right-associative: 2 ^ 3 ^ 2 is 2 ^ 9 = 512.
  Parsed parse_power() {
    auto base = parse_primary();
    if (base && eat("^")) {
      // Right operand may carry its own sign: 2 ^ -1.
      auto exponent = parse_unary();
      if (!exponent) return exponent;
      return binary(Op::Pow, std::move(*base), std::move(*exponent));
    }
    return base;
  }

  static bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  Parsed parse_primary() {
    skip_blanks();
    if (pos_ >= s_.size()) return unexpected_here();
    const char c = s_[pos_];
    // Parentheses leave no node of their own; the grouping lives on only in the shape of the tree.
    if (c == '(') {
      ++pos_;
      auto inner = parse_or();
      if (!inner) return inner;
      if (!eat(")")) return unexpected_here();
      return inner;
    }
    // A dot starts a number only when a digit follows, so .5 is accepted and a lone dot is an
    // error.
    if (is_digit(c) || (c == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1])))
      return parse_number();
    if (is_ident_start(c)) return parse_identifier();
    return unexpected_here();
  }

  Parsed parse_number() {
    const std::size_t start = pos_;
    bool is_float = false;
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    // The exponent is looked at through p first and consumed only if it has a digit. For "2e+"
    // pos_ stays on the e, and the check below reports that character.
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      std::size_t p = pos_ + 1;
      if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
      if (p < s_.size() && is_digit(s_[p])) {
        is_float = true;
        pos_ = p;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
      }
    }
    // A number running straight into a letter, digit or underscore is refused here, so 12abc gives
    // an error at the a.
    if (pos_ < s_.size() && is_ident_char(s_[pos_])) return unexpected_here();
    const std::string_view text = s_.substr(start, pos_ - start);
    auto n = make(Node::Kind::Literal);
    // strtod needs a terminated string, and the view points into the middle of the formula, hence
    // the copy.
    if (is_float) {
      // strtod rounds correctly and reads overflow as inf, underflow as 0.
      n->literal = std::strtod(std::string(text).c_str(), nullptr);
    } else {
      std::int64_t v = 0;
      // from_chars reports a value above 9223372036854775807 instead of wrapping. A minus sign is
      // never part of this text; parse_unary handles it as a separate operator.
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec != std::errc())
        return std::unexpected(fmt::format("integer literal out of range: {}", text));
      n->literal = v;
    }
    return n;
  }

  Parsed parse_identifier() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
    std::string name(s_.substr(start, pos_ - start));
    // Tested before variables and calls, so a context variable named true or false can never be
    // reached.
    if (name == "true" || name == "false") {
      auto n = make(Node::Kind::Literal);
      n->literal = (name == "true");
      return n;
    }
    skip_blanks();
    // Only a following parenthesis makes a name a function, so a variable may be called min. An
    // unknown function is refused while compiling, an unknown variable only when evaluated.
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      const FuncInfo* info = nullptr;
      for (const auto& f : kFunctions)
        if (f.name == name) info = &f;
      if (!info) return std::unexpected(fmt::format("unknown function '{}'", name));
      auto n = make(Node::Kind::Call);
      n->func = info->func;
      n->name = std::move(name);
      if (!eat(")")) {
        do {
          auto arg = parse_or();
          if (!arg) return arg;
          n->args.push_back(std::move(*arg));
        } while (eat(","));
        if (!eat(")")) return unexpected_here();
      }
      const int count = static_cast<int>(n->args.size());
      // This also refuses an empty list such as abs(), since each table entry asks for at least
      // one argument. pow(2) gives "takes 2 argument(s), got 1", and min(1) gives "takes at least
      // 2 argument(s), got 1".
      if (count < info->min_args || (info->max_args >= 0 && count > info->max_args))
        return std::unexpected(fmt::format("function '{}' takes {}{} argument(s), got {}", n->name,
                                           info->min_args == info->max_args ? "" : "at least ",
                                           info->min_args, count));
      return finish(std::move(n));
    }
    auto n = make(Node::Kind::Variable);
    n->name = std::move(name);
    return n;
  }
};

// ---------------------------------------------------------------- evaluation

std::string_view type_name(const Value& v) {
  // The numbers follow the order of alternatives in Value: Empty, bool, int64, double. Every
  // index() test in the evaluator depends on that order.
  switch (v.index()) {
    case 0: return "empty";
    case 1: return "boolean";
    case 2: return "integer";
    default: return "float";
  }
}

// Booleans and empty values are not converted to numbers, so true + 1 is an error.
bool is_number(const Value& v) { return v.index() == 2 || v.index() == 3; }
// The value must already have passed is_number, or std::get throws. Integers beyond 2^53 may be
// rounded: 9007199254740993 becomes 9007199254740992.
double as_double(const Value& v) {
  return v.index() == 2 ? static_cast<double>(std::get<std::int64_t>(v)) : std::get<double>(v);
}
bool both_int(const Value& a, const Value& b) { return a.index() == 2 && b.index() == 2; }

std::unexpected<std::string> expected_number(const Value& v) {
  return std::unexpected(fmt::format("expected a number, got {}", type_name(v)));
}
std::unexpected<std::string> expected_bool(const Value& v) {
  return std::unexpected(fmt::format("expected a boolean, got {}", type_name(v)));
}
std::unexpected<std::string> overflow() { return std::unexpected(std::string("integer overflow")); }

Result eval(const Node& n, const Context& ctx);

Result arithmetic(Op op, const Value& a, const Value& b) {
  if (!is_number(a)) return expected_number(a);
  if (!is_number(b)) return expected_number(b);
  // Handled ahead of the integer branch so that a power is always a float: 2 ^ 3 is 8.0.
  if (op == Op::Pow) return std::pow(as_double(a), as_double(b));
  if (both_int(a, b)) {
    const std::int64_t x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
    std::int64_t r = 0;
    switch (op) {
      // The builtin returns true when the exact result does not fit, which avoids the undefined
      // behaviour of signed overflow.
      case Op::Add: if (__builtin_add_overflow(x, y, &r)) return overflow(); return r;
      case Op::Sub: if (__builtin_sub_overflow(x, y, &r)) return overflow(); return r;
      case Op::Mul: if (__builtin_mul_overflow(x, y, &r)) return overflow(); return r;
      case Op::Div:
      case Op::Mod:
        if (y == 0) return std::unexpected(std::string("division by zero"));
        // The lowest integer divided by -1 would be 2^63, one more than int64 can hold. The
        // remainder is undefined in C++ for the same pair, so both operators share the check.
        if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return overflow();
        // Division truncates toward zero and the remainder takes the sign of x: -7 / 2 is -3 and
        // -7 % 2 is -1.
        return op == Op::Div ? x / y : x % y;
      default: break;
    }
  }
  // Reached when at least one side is a float: 7 / 2.0 is 3.5. A zero divisor is no error here; 1
  // / 0.0 is inf and fmod by zero is NaN.
  const double x = as_double(a), y = as_double(b);
  switch (op) {
    case Op::Add: return x + y;
    case Op::Sub: return x - y;
    case Op::Mul: return x * y;
    case Op::Div: return x / y;
    case Op::Mod: return std::fmod(x, y);
    default: break;
  }
  return std::unexpected(std::string("invalid arithmetic operator"));
}

Result compare(Op op, const Value& a, const Value& b) {
  // Only equality accepts two booleans. Ordering them, or comparing a boolean with a number, falls
  // through to the number checks and fails.
  if ((op == Op::Eq || op == Op::Ne) && a.index() == 1 && b.index() == 1) {
    const bool eq = std::get<bool>(a) == std::get<bool>(b);
    return op == Op::Eq ? eq : !eq;
  }
  if (!is_number(a)) return expected_number(a);
  if (!is_number(b)) return expected_number(b);
  // Two integers are compared as integers, because as doubles neighbours above 2^53 could look
  // equal.
  if (both_int(a, b)) {
    const auto x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
    switch (op) {
      case Op::Eq: return x == y;
      case Op::Ne: return x != y;
      case Op::Lt: return x < y;
      case Op::Le: return x <= y;
      case Op::Gt: return x > y;
      default: return x >= y;
    }
  }
  const double x = as_double(a), y = as_double(b);
  switch (op) {
    case Op::Eq: return x == y;
    case Op::Ne: return x != y;
    case Op::Lt: return x < y;
    case Op::Le: return x <= y;
    case Op::Gt: return x > y;
    default: return x >= y;
  }
}

Result call(const Node& n, const Context& ctx) {
  // This must come before the loop that evaluates all arguments. Only the chosen branch is
  // computed, so if(x == 0, 0, 10 / x) does not fail for an integer x of 0, and a branch may yield
  // any type.
  if (n.func == Func::If) {
    auto cond = eval(*n.args[0], ctx);
    if (!cond) return cond;
    if (cond->index() != 1) return expected_bool(*cond);
    return eval(*n.args[std::get<bool>(*cond) ? 1 : 2], ctx);
  }
  std::vector<Value> args;
  args.reserve(n.args.size());
  for (const auto& a : n.args) {
    auto v = eval(*a, ctx);
    if (!v) return v;
    // With this check each argument is an integer or a double, so below, whatever is not int_arg
    // can be read with get<double>.
    if (!is_number(*v)) return expected_number(*v);
    args.push_back(*v);
  }
  const Value& a0 = args[0];
  const bool int_arg = a0.index() == 2;
  switch (n.func) {
    case Func::Abs:
      if (int_arg) {
        const auto v = std::get<std::int64_t>(a0);
        if (v == std::numeric_limits<std::int64_t>::min()) return overflow();
        return v < 0 ? -v : v;
      }
      return std::fabs(std::get<double>(a0));
    case Func::Min:
    case Func::Max: {
      Value best = a0;
      // A single float argument makes the result a float, even when an integer wins: min(1, 2.5)
      // is 1.0.
      bool all_int = int_arg;
      for (std::size_t i = 1; i < args.size(); ++i) {
        all_int = all_int && args[i].index() == 2;
        const bool less = as_double(args[i]) < as_double(best);
        const bool greater = as_double(args[i]) > as_double(best);
        if ((n.func == Func::Min && less) || (n.func == Func::Max && greater)) best = args[i];
      }
      if (all_int) return best;
      return as_double(best);
    }
    // Rounding an integer leaves it an integer.
    case Func::Floor: if (int_arg) return a0; return std::floor(std::get<double>(a0));
    case Func::Ceil: if (int_arg) return a0; return std::ceil(std::get<double>(a0));
    case Func::Round: if (int_arg) return a0; return std::round(std::get<double>(a0));
    case Func::Trunc: if (int_arg) return a0; return std::trunc(std::get<double>(a0));
    // From here on results are floats, and arguments outside a function's domain give IEEE values,
    // not errors: sqrt(-1) is NaN and ln(0) is -inf.
    case Func::Sqrt: return std::sqrt(as_double(a0));
    case Func::Exp: return std::exp(as_double(a0));
    case Func::Ln: return std::log(as_double(a0));
    case Func::Log10: return std::log10(as_double(a0));
    case Func::Log2: return std::log2(as_double(a0));
    case Func::Pow: return std::pow(as_double(a0), as_double(args[1]));
    case Func::Sin: return std::sin(as_double(a0));
    case Func::Cos: return std::cos(as_double(a0));
    case Func::Tan: return std::tan(as_double(a0));
    case Func::If: break;
  }
  return std::unexpected(std::string("invalid function"));
}

Result eval(const Node& n, const Context& ctx) {
  switch (n.kind) {
    case Node::Kind::Literal: return n.literal;
    case Node::Kind::Variable:
      if (const Value* v = ctx.find(n.name)) return *v;
      return std::unexpected(fmt::format("unknown variable '{}'", n.name));
    case Node::Kind::Call: return call(n, ctx);
    case Node::Kind::Unary: {
      auto v = eval(*n.args[0], ctx);
      if (!v) return v;
      if (n.op == Op::Not) {
        if (v->index() != 1) return expected_bool(*v);
        return !std::get<bool>(*v);
      }
      if (!is_number(*v)) return expected_number(*v);
      if (n.op == Op::Plus) return v;
      if (v->index() == 2) {
        const auto i = std::get<std::int64_t>(*v);
        // The lowest integer has no positive counterpart, so negating it would overflow.
        if (i == std::numeric_limits<std::int64_t>::min()) return overflow();
        return -i;
      }
      return -std::get<double>(*v);
    }
    case Node::Kind::Binary: {
      auto a = eval(*n.args[0], ctx);
      if (!a) return a;
      if (n.op == Op::And || n.op == Op::Or) {
        if (a->index() != 1) return expected_bool(*a);
        const bool lhs = std::get<bool>(*a);
        // Once the left side decides, the right side is neither evaluated nor type-checked: false
        // && 5 is false, while true && 5 is an error.
        if (n.op == Op::And && !lhs) return false;
        if (n.op == Op::Or && lhs) return true;
        auto b = eval(*n.args[1], ctx);
        if (!b) return b;
        if (b->index() != 1) return expected_bool(*b);
        return std::get<bool>(*b);
      }
      // The left operand is evaluated first, so when both sides fail its error is the one
      // returned.
      auto b = eval(*n.args[1], ctx);
      if (!b) return b;
      switch (n.op) {
        case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge:
          return compare(n.op, *a, *b);
        default: return arithmetic(n.op, *a, *b);
      }
    }
  }
  return std::unexpected(std::string("invalid expression"));
}

}  // namespace

std::expected<Expression, std::string> Expression::compile(std::string_view text) {
  // The view is needed only during the parse. Nodes own their names as strings, so the tree may
  // outlive the text.
  auto root = Parser(text).parse();
  if (!root) return std::unexpected(std::move(root.error()));
  return Expression(std::shared_ptr<const Node>(std::move(*root)));
}

std::expected<Value, std::string> Expression::evaluate(const Context& ctx) const {
  return eval(*root_, ctx);
}

std::expected<Value, std::string> evaluate(std::string_view text, const Context& ctx) {
  auto e = Expression::compile(text);
  if (!e) return std::unexpected(std::move(e.error()));
  return e->evaluate(ctx);
}

}  // namespace ombrel::expr
