/*
 * Checks the expression language from source text to typed value, and the layer that applies it to
 * value texts. The first tests compile and evaluate directly and compare the result's type as well
 * as its number. The later ones go through apply_expression, which reads a text as x, evaluates,
 * and writes the result back as text, falling back to the input when there is no numeric result.
 * Compiled expressions are cached per thread, so the cache test runs on a thread of its own.
 */
#include "expr/expression.h"
#include "util/plain_number.h"
#include "expr/modbus_expr.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace expr = ombrel::expr;
using ombrel::expr::apply_expression;
using ombrel::expr::expression_cache_size;
using ombrel::expr::kExpressionCacheCapacity;

namespace {

// Cases that do not mention x leave it at 0.
struct EvalCase {
  std::string text;
  double x;
  expr::Value expected;
};

// These wrappers fix the alternative held by the value. Equality includes that alternative, so an
// integer 7 does not match a float 7.
expr::Value I(std::int64_t v) { return v; }
expr::Value F(double v) { return v; }
expr::Value B(bool v) { return v; }

// The numbers follow the order of the alternatives: empty, bool, integer, float.
std::string show(const expr::Value& v) {
  switch (v.index()) {
    case 0: return "empty";
    case 1: return std::get<bool>(v) ? "bool true" : "bool false";
    case 2: return "int " + std::to_string(std::get<std::int64_t>(v));
    default: return "float " + ombrel::util::plain_decimal(std::get<double>(v));
  }
}

// Counts log entries that report an evaluation error while alive.
struct ErrorLines {
  // The capture holds a pointer to this object, so it must stay in place while registered and
  // unregister before it goes away.
  int count = 0;
  int id;
  ErrorLines() {
    id = ombrel::util::log::add_capture([this](ombrel::util::log::Level, std::string_view, std::string_view m) {
      if (m.find("Expression evaluation error: ") != std::string_view::npos) ++count;
    });
  }
  ~ErrorLines() { ombrel::util::log::remove_capture(id); }
};

}  // namespace

TEST(Expression, OperatorsPrecedenceFunctionsAndResultTypes) {
  // Integers stay integers and division cuts toward zero, so -7 / 2 is -3. One float operand makes
  // the result a float, and "^" gives a float even for 2 ^ 3. Power groups from the right, 2 ^ (3
  // ^ 2) = 512, and binds tighter than a leading minus, so -2 ^ 2 is -4. Rounding takes 2.5 up to
  // 3.
  const std::vector<EvalCase> cases = {
      {"1 + 2 * 3", 0, I(7)},
      {"(1 + 2) * 3", 0, I(9)},
      {"10 - 2 - 3", 0, I(5)},
      {"2 * 3 + 4 * 5", 0, I(26)},
      {"7 / 2", 0, I(3)},
      {"-7 / 2", 0, I(-3)},
      {"7 % 3", 0, I(1)},
      {"--4", 0, I(4)},
      {"+4", 0, I(4)},
      {"7.0 / 2", 0, F(3.5)},
      {"1e3", 0, F(1000)},
      {".5 + 1", 0, F(1.5)},
      {"2 ^ 3", 0, F(8)},
      {"2 ^ 3 ^ 2", 0, F(512)},
      {"-2 ^ 2", 0, F(-4)},
      {"2 ^ -1", 0, F(0.5)},
      {"x", 1.5, F(1.5)},
      {"x * 2", 1.5, F(3)},
      {"x % 4", 10.5, F(2.5)},
      {"x / 0", 1, F(std::numeric_limits<double>::infinity())},
      {"x > 5", 7, B(true)},
      {"x <= 5", 7, B(false)},
      {"x != 7 || x == 7", 7, B(true)},
      {"1 < 2 && 2 < 1", 0, B(false)},
      {"true || 1 / 0 == 1", 0, B(true)},   // right side never evaluated
      {"false && 1 / 0 == 1", 0, B(false)},
      {"!(x == 7)", 7, B(false)},
      {"x + 1 > 2 == true", 7, B(true)},
      {"if(x > 5, 1, 0)", 7, I(1)},
      {"if(x > 5, x, 1 / 0)", 7, F(7)},     // only the chosen branch runs
      {"min(3, 1, 2)", 0, I(1)},
      {"max(1, 2.5)", 0, F(2.5)},
      {"max(x, 0)", -3, F(0)},
      {"abs(-3)", 0, I(3)},
      {"abs(x)", -2.5, F(2.5)},
      {"round(x)", 2.5, F(3)},
      {"round(7)", 0, I(7)},
      {"floor(-1.5)", 0, F(-2)},
      {"ceil(x)", 1.2, F(2)},
      {"trunc(x)", -1.7, F(-1)},
      {"sqrt(16)", 0, F(4)},
      {"pow(2, 10)", 0, F(1024)},
      {"log10(1000)", 0, F(3)},
      {"ln(1)", 0, F(0)},
      {"x*0.1+ (x -  3)*2", 10, F(15)},
  };
  for (const auto& c : cases) {
    // x is set as a double, which is why x / 0 gives infinity while 1 / 0 on integers is an error.
    auto r = expr::evaluate(c.text, expr::Context().set("x", c.x));
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text << " gave " << show(*r);
  }
}

TEST(Expression, CompileAndEvaluationErrors) {
  // Both are well formed but refused for their size: 1000 nested parentheses, and a flat sum of
  // 1001 terms.
  const std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  std::string chain = "1";
  for (int i = 0; i < 1000; ++i) chain += "+1";
  // Argument counts and unknown functions are caught at compile time, as is an integer literal
  // beyond 64 bits.
  const std::vector<std::string> compile_errors = {
      "", "   ", "x +", "(1 + 2", "1 2", "x = 5", "x & 1", "foo(1)", "min(1)", "if(1, 2)",
      "2e", "3x", "99999999999999999999", deep, chain, "$",
  };
  for (const auto& text : compile_errors) {
    auto e = expr::Expression::compile(text);
    EXPECT_FALSE(e.has_value()) << text.substr(0, 40);
    if (!e) {
      EXPECT_FALSE(e.error().empty());
    }
  }
  // These compile, because variables and operand types are looked at only when the expression
  // runs. Integer overflow is an error, not a wrap: 3037000500 squared is just above
  // 9223372036854775807. The smallest integer, written as -9223372036854775807 - 1, has no
  // positive counterpart for abs.
  const std::vector<std::string> eval_errors = {
      "y + 1", "true + 1", "1 && true", "!1", "if(1, 2, 3)", "-true", "1 / 0", "5 % 0",
      "9223372036854775807 + 1", "-9223372036854775807 - 2", "3037000500 * 3037000500",
      "abs(-9223372036854775807 - 1)",
  };
  for (const auto& text : eval_errors) {
    auto e = expr::Expression::compile(text);
    ASSERT_TRUE(e.has_value()) << text << ": " << e.error();
    auto r = e->evaluate(expr::Context().set("x", 1.0));
    EXPECT_FALSE(r.has_value()) << text << " gave " << show(*r);
  }
}

TEST(NumberText, ShortestPlainAndTwoDecimals) {
  // The text uses as few digits as identify the number and no exponent, whatever its size.
  // Negative zero keeps its sign.
  const std::vector<std::pair<double, std::string>> plain = {
      {23.5, "23.5"}, {1.0, "1"}, {0.1, "0.1"}, {-0.0, "-0"}, {0.0, "0"},
      {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-123456.789, "-123456.789"},
      {std::nan(""), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
  };
  for (const auto& [v, text] : plain) EXPECT_EQ(ombrel::util::plain_decimal(v), text);
  // The largest double has 309 digits before the decimal point.
  EXPECT_EQ(ombrel::util::plain_decimal(1.7976931348623157e308).size(), 309u);

  // 0.125 and 0.375 are exact in binary and so are true ties; they go to the even digit, giving
  // 0.12 and 0.38.
  const std::vector<std::pair<double, std::string>> two = {
      {1.5, "1.50"}, {2.0, "2.00"}, {-0.126, "-0.13"}, {0.125, "0.12"}, {0.375, "0.38"},
      {1e20, "100000000000000000000.00"}, {std::nan(""), "NaN"}, {-INFINITY, "-inf"},
  };
  for (const auto& [v, text] : two) EXPECT_EQ(ombrel::util::fixed_two_decimals(v), text);
}

TEST(ApplyExpression, ConvertsValueTexts) {
  struct Case {
    std::string value;
    std::optional<std::string> expression;
    std::string expected;
  };
  // The type of the result decides the form. A float gets two decimals, so "100" with x / 10 gives
  // "10.00", while an integer is written bare, as "5". A boolean, a blank or missing expression,
  // or a failure returns the input untouched.
  const std::vector<Case> cases = {
      {"100", "x / 10", "10.00"},
      {"12.5", "x", "12.50"},              // unchanged value is still reformatted
      {"abc", "x + 1", "1.00"},            // unparsable input reads as 0
      {" 7", "x", "0.00"},                 // no blanks around numbers
      {"7", "5", "5"},                     // integer result
      {"7", "2 + 3", "5"},
      {"7", "x > 5", "7"},                 // boolean result: input unchanged
      {"7", "true", "7"},
      {"7", std::nullopt, "7"},
      {"not a number", " \t ", "not a number"},
      {"0.125", "x", "0.12"},
      {"0.375", "x", "0.38"},
      {"-0.126", "x", "-0.13"},
      {"+3", "x", "3.00"},
      {"1e2", "x", "100.00"},
      {"inf", "x", "inf"},
      {"-Infinity", "x", "-inf"},
      {"NaN", "x", "NaN"},
      {"1.234", "x * 2", "2.47"},
      {"65535", "x * 0.1 - 100", "6453.50"},
      {"5", "if(x > 3, 1, 0)", "1"},
      {"7", "y * 2", "7"},                 // unknown variable
      {"7", "x +", "7"},                   // does not compile
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_expression(c.value, c.expression), c.expected)
        << "'" << c.value << "' with '" << c.expression.value_or("<none>") << "'";
  }
}

TEST(ApplyExpression, LogsEachFailureButNotNonNumericResults) {
  ErrorLines lines;
  EXPECT_EQ(apply_expression("7", std::string("x +")), "7");
  EXPECT_EQ(apply_expression("7", std::string("x +")), "7");  // not cached: reported again
  EXPECT_EQ(lines.count, 2);
  // A boolean result and a blank or missing expression also leave the input as it is, but they are
  // not failures and add no line.
  apply_expression("7", std::string("x > 5"));
  apply_expression("7", std::string("  "));
  apply_expression("7", std::nullopt);
  EXPECT_EQ(lines.count, 2);
}

TEST(ApplyExpression, PerThreadCacheEmptiesWhenFull) {
  // A fresh thread starts with an empty cache.
  std::thread([] {
    // Other tests may already have filled the cache of the main thread.
    EXPECT_EQ(expression_cache_size(), 0u);
    apply_expression("1", std::string("x +"));
    EXPECT_EQ(expression_cache_size(), 0u);  // failures are not stored
    apply_expression("1", std::string("x * 2"));
    // The same text again is found in the cache and adds no entry.
    apply_expression("1", std::string("x * 2"));
    apply_expression("1", std::string(" x * 2"));  // key is the exact text
    EXPECT_EQ(expression_cache_size(), 2u);
    // Starts at the current size of 2, and each number makes a new text, so the cache ends exactly
    // full.
    for (std::size_t i = expression_cache_size(); i < kExpressionCacheCapacity; ++i)
      apply_expression("1", "x + " + std::to_string(i));
    EXPECT_EQ(expression_cache_size(), kExpressionCacheCapacity);
    // A new text meeting a full cache empties it and is then stored, leaving one entry. The result
    // is still right: 2 * 100 is "200.00".
    EXPECT_EQ(apply_expression("2", std::string("x * 100")), "200.00");
    EXPECT_EQ(expression_cache_size(), 1u);
  }).join();
}
