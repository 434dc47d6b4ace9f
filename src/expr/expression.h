#pragma once
// A small typed expression evaluator for tag read and write formulas.
//
// Values are empty, boolean, integer (64-bit) or float (double). Integer
// literals stay integers until they meet a float; anything computed from a
// float variable is a float, so callers can tell "5" from "x / 2".
//
// Grammar, loosest binding first:
//   a || b          a && b                              (booleans, short-circuit)
//   == != < <= > >=                                     (numbers; == != also booleans)
//   a + b   a - b
//   a * b   a / b   a % b                               (integer / truncates toward 0)
//   -a  +a  !a                                          (prefix)
//   a ^ b                                               (power, right-assoc, always float)
//   literals 12, 1.5, .5, 2e3, true, false; variables; (a); f(args)
// Functions: abs min max floor ceil round trunc sqrt exp ln log10 log2 pow
//            sin cos tan if(cond, then, else)
// Integer overflow and integer division by zero are errors; float division by
// zero follows IEEE (inf, NaN).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ombrel::expr {

struct Empty {
  bool operator==(const Empty&) const = default;
};
using Value = std::variant<Empty, bool, std::int64_t, double>;

// Named variables for one evaluation.
class Context {
 public:
  Context& set(std::string name, Value v);
  const Value* find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, Value>> vars_;
};

struct Node;

// A compiled expression tree; immutable, so one tree may be evaluated from
// several threads at once.
class Expression {
 public:
  static std::expected<Expression, std::string> compile(std::string_view text);
  std::expected<Value, std::string> evaluate(const Context& ctx) const;

 private:
  explicit Expression(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  std::shared_ptr<const Node> root_;
};

// Compile and evaluate in one step.
std::expected<Value, std::string> evaluate(std::string_view text, const Context& ctx);

}  // namespace ombrel::expr
