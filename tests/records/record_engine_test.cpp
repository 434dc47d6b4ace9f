// The record engine's reading and writing rules, table by table.
#include "records/record.h"

#include <gtest/gtest.h>

#include <string>

#include "util/number_text.h"

namespace rec = ombrel::records;

namespace {

struct Inner {
  static constexpr std::string_view kName = "Inner";
  std::uint8_t fc = 3;
  // Lists the fields for the engine as member pointers with their JSON names. A defaulted field
  // that is absent keeps its member initialiser, so {} reads as fc = 3.
  static constexpr auto describe() {
    using namespace rec::field;
    return std::tuple{defaulted("fc", &Inner::fc)};
  }
};

// One field of each absence rule and the main scalar kinds.
struct Probe {
  static constexpr std::string_view kName = "Probe";
  std::string name;
  std::optional<std::string> note;
  std::uint16_t port = 5020;
  double scale = 1.0;
  bool on = false;
  std::vector<Inner> inner;
  // The order of this tuple is the order of keys when writing and of positions when reading the
  // array form, so moving an entry changes both. The alternative name "label" is accepted only on
  // reading; errors and output use "name".
  static constexpr auto describe() {
    using namespace rec::field;
    return std::tuple{required("name", &Probe::name).alt("label"), optional("note", &Probe::note),
                      defaulted("port", &Probe::port),     defaulted("scale", &Probe::scale),
                      defaulted("on", &Probe::on),         defaulted("inner", &Probe::inner)};
  }
};

struct ReadCase {
  const char* text;
  const char* error;  // empty: accepted
};

// Gives nested empty arrays, so deep(2) is "[[]]".
std::string deep(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(RecordEngine, ReadingRulesFromText) {
  // Columns count from 1 and usually name the last character consumed. In the first duplicate case
  // the second key fills columns 13 to 18, so the error is at 18. A wrongly placed object is
  // refused before its brace is consumed: for "inner":{} the brace is at column 21 and the error
  // says 20. In the array form defaulted fields may be left off the end, but the optional note
  // needs its place, so ["a"] is too short while ["a",null] is accepted.
  const ReadCase cases[] = {
      // keyed form
      {R"({"name":"a"})", ""},
      {R"(  {"name":"a"}  )", ""},
      {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
      {R"({"label":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":"a","x":1,"x":2})", ""},
      {R"({"x":{"y":[[[{"z":[1,{"q":null}]}]]]},"name":"a"})", ""},
      {R"({"note":"n"})", "missing field `name` at line 1 column 12"},
      {"{\n\"name\":\"a\",\n\"port\":70000}", "invalid value: integer `70000`, expected u16 at line 3 column 12"},
      {R"({"name":"a","port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"name":"a","port":"9600"})", "invalid type: string \"9600\", expected u16 at line 1 column 25"},
      {R"({"name":9600})", "invalid type: integer `9600`, expected a string at line 1 column 12"},
      {R"({"name":"a","port":1.0})", "invalid type: floating point `1.0`, expected u16 at line 1 column 22"},
      {R"({"name":"a","port":1e3})", "invalid type: floating point `1000.0`, expected u16 at line 1 column 22"},
      {R"({"name":"a","port":null})", "invalid type: null, expected u16 at line 1 column 23"},
      {R"({"name":"a","on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
      {R"({"name":"a","on":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 23"},
      {R"({"name":"a","scale":5})", ""},
      {R"({"name":"a","note":null})", ""},
      {R"({"name":"a","note":5})", "invalid type: integer `5`, expected a string at line 1 column 20"},
      {R"({"name":"a","inner":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"name":"a","inner":[5]})", "invalid type: integer `5`, expected struct Inner at line 1 column 22"},
      {R"({"name":"a","inner":[{"fc":256}]})", "invalid value: integer `256`, expected u8 at line 1 column 30"},
      {R"("Probe")", "invalid type: string \"Probe\", expected struct Probe at line 1 column 7"},
      {"null", "invalid type: null, expected struct Probe at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Probe at line 1 column 4"},
      // array form
      {R"(["a",null])", ""},
      {R"(["a",null,1,2.5,true,[]])", ""},
      {R"(["a"])", "invalid length 1, expected struct Probe with 6 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Probe with 6 elements at line 1 column 2"},
      {R"(["a",null,1,2.5,true,[],7])", "trailing characters at line 1 column 25"},
      // text continues, malformed text
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", "expected value at line 1 column 1"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a" "b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":tru})", "expected ident at line 1 column 12"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"name":"a\q"})", "invalid escape at line 1 column 12"},
      {R"({"name":"a\ud800x"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"name":"a\udc00"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {"{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"name":"a","x":[1,2)", "EOF while parsing a list at line 1 column 20"},
      {R"({"name":"a","x":[1 2]})", "expected `,` or `]` at line 1 column 20"},
      {R"({"name":"a","x":01})", "invalid number at line 1 column 18"},
      {R"({"name":"a","scale":1e999})", "number out of range at line 1 column 25"},
      {R"({"name":"a","x":1e999})", ""},
      {R"({"name":"ab)", "EOF while parsing a string at line 1 column 11"},
  };
  // Unknown keys may repeat, and their values are checked for syntax without being converted. That
  // is why 1e999 passes under x but is out of range for scale, while 01 is refused even under x.
  // An integer is accepted for a double, but a number written with a point or exponent is never
  // taken for an integer field, even when its value is whole.
  for (const auto& c : cases) {
    auto r = rec::read_json<Probe>(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.has_value()) << c.text << " -> " << (r ? "" : r.error().message);
    } else {
      // ASSERT stops the test here because a successful result has no error to read on the next
      // line.
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(RecordEngine, DefaultsOptionalsAndValuesAfterSkippedKeys) {
  // The nested value under x must be skipped to its exact end, or the keys after it would be
  // misread. The rest covers the alternative name, an absent optional, an integer read into a
  // double, and an inner record filled from its default.
  auto r = rec::read_json<Probe>(R"({"x":{"deep":[{"a":[1,2,{"b":{}}]}]},"label":"L","scale":5,"inner":[{}]})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "L");
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->port, 5020);
  EXPECT_EQ(r->scale, 5.0);
  ASSERT_EQ(r->inner.size(), 1u);
  EXPECT_EQ(r->inner[0].fc, 3);

  // Three elements fill name, note and port by position; scale and the fields after it keep their
  // defaults.
  auto a = rec::read_json<Probe>(R"(["a","n",7])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->note, "n");
  EXPECT_EQ(a->port, 7);
  EXPECT_EQ(a->scale, 1.0);
}

TEST(RecordEngine, NestingLimitIs128Levels) {
  // The record's own brace uses one level, so 127 arrays inside it reach exactly 128.
  std::string ok = R"({"name":"a","x":)" + deep(127) + "}";
  EXPECT_TRUE(rec::read_json<Probe>(ok));
  std::string bad = R"({"name":"a","x":)" + deep(128) + "}";
  auto r = rec::read_json<Probe>(bad);
  ASSERT_FALSE(r);
  // The text before the arrays is 16 characters long, and the 128th bracket opens level 129, so
  // the error falls at column 16 + 128 = 144.
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 144");
  // Exceeding the depth counts as a syntax error, not as a mismatch with the record.
  EXPECT_EQ(r.error().cls, rec::ErrorClass::Syntax);
  // With no record around them, the arrays may use all 128 levels themselves.
  EXPECT_TRUE(rec::parse_value(deep(128)));
  EXPECT_FALSE(rec::parse_value(deep(129)));
}

TEST(RecordEngine, PathOfAFailureInsideTheRecord) {
  auto r = rec::read_json<Probe>(R"({"name":"a","inner":[{},{"fc":-1}]})");
  ASSERT_FALSE(r);
  // The path uses the zero-based array index and the field name, so the second element's fc is
  // inner[1].fc.
  EXPECT_EQ(r.error().path, "inner[1].fc");
  // The text is well-formed JSON whose value does not fit the field, which makes it a Data error.
  EXPECT_EQ(r.error().cls, rec::ErrorClass::Data);
  auto m = rec::read_json<Probe>(R"({})");
  ASSERT_FALSE(m);
  // A missing field is reported against the record that lacks it. Here that is the outermost one,
  // so the path is empty and with_path adds no prefix.
  EXPECT_EQ(m.error().path, "");
  EXPECT_EQ(m.error().with_path(), "missing field `name` at line 1 column 2");
  auto a = rec::read_json<Probe>(R"([7])");
  ASSERT_FALSE(a);
  // In the array form the path gives the position, [0], rather than the field name.
  EXPECT_EQ(a.error().with_path(), "[0]: invalid type: integer `7`, expected a string at line 1 column 2");
}

TEST(RecordEngine, ReadingRulesFromAGenericValue) {
  using nlohmann::json;
  // Errors from a parsed value carry no line or column, as there is no text to point into. A JSON
  // object holds each key once, so the duplicate case can arise only through the alternative name.
  // An array that is too long is reported by its length here, where the text reader stops at the
  // first extra element.
  const std::pair<json, const char*> cases[] = {
      {json{{"name", "a"}}, ""},
      {json{{"name", "a"}, {"label", "b"}}, "duplicate field `name`"},
      {json::object(), "missing field `name`"},
      {json{{"name", "a"}, {"port", 70000}}, "invalid value: integer `70000`, expected u16"},
      {json{{"name", "a"}, {"port", -1}}, "invalid value: integer `-1`, expected u16"},
      {json{{"name", "a"}, {"port", 2.0}}, "invalid type: floating point `2.0`, expected u16"},
      {json{{"name", "a"}, {"scale", 5}}, ""},
      {json::array({"a", nullptr}), ""},
      {json::array({"a"}), "invalid length 1, expected struct Probe with 6 elements"},
      {json::array({"a", nullptr, 1, 2.0, true, json::array(), 7}), "invalid length 7, expected fewer elements in array"},
      {json("x"), "invalid type: string \"x\", expected struct Probe"},
  };
  for (const auto& [v, err] : cases) {
    auto r = rec::read_value<Probe>(v);
    if (*err == '\0') {
      EXPECT_TRUE(r.has_value()) << v.dump() << " -> " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r.has_value()) << v.dump();
      EXPECT_EQ(r.error().message, err) << v.dump();
    }
  }
}

TEST(RecordEngine, WritingKeepsDeclarationOrderOrByteOrderThroughAValue) {
  Probe p;
  p.name = "한글 \"q\"\n";
  p.scale = 2.0;
  p.inner.push_back({});
  // Text is written straight from the record in declaration order. An empty optional becomes null
  // instead of being left out, a whole double keeps its ".0", and Korean text is not escaped.
  EXPECT_EQ(rec::write_json(p),
            R"({"name":"한글 \"q\"\n","note":null,"port":5020,"scale":2.0,"on":false,"inner":[{"fc":3}]})");
  // Going through a generic value sorts the keys instead, because nlohmann::json keeps object
  // members in an ordered map.
  EXPECT_EQ(rec::dump_value(rec::to_value(p)),
            R"({"inner":[{"fc":3}],"name":"한글 \"q\"\n","note":null,"on":false,"port":5020,"scale":2.0})");
  // JSON has no notation for NaN, so null is written. Reading that text back would fail, since
  // scale is not optional.
  p.scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(rec::write_json(p).find(R"("scale":null)"), std::string::npos);
  // Byte order puts capitals before small letters, so "B" precedes "blocks", and a prefix such as
  // "data" precedes "dataType".
  EXPECT_EQ(rec::dump_value(nlohmann::json{{"status", 1}, {"blocks", 2}, {"data", 3}, {"dataType", 4}, {"B", 5}}),
            R"({"B":5,"blocks":2,"data":3,"dataType":4,"status":1})");
}

TEST(RecordEngine, WrittenTextReadsBackToTheSameRecord) {
  Probe p;
  // The control character has to be escaped when written, since the reader refuses it in raw form.
  p.name = "x\u0001y";
  p.note = "n";
  p.port = 65535;
  // This sum is not the double nearest to 0.3 and needs 17 digits, so the exact comparison below
  // fails if the writer rounds.
  p.scale = 0.1 + 0.2;
  p.inner = {{}, Inner{255}};
  auto back = rec::read_json<Probe>(rec::write_json(p));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->name, p.name);
  EXPECT_EQ(back->note, p.note);
  EXPECT_EQ(back->port, p.port);
  EXPECT_EQ(back->scale, p.scale);
  EXPECT_EQ(back->inner[1].fc, 255);
  auto via_value = rec::read_value<Probe>(rec::to_value(p));
  ASSERT_TRUE(via_value);
  EXPECT_EQ(via_value->scale, p.scale);
}

TEST(RecordNumberText, ShortestForms) {
  namespace nt = ombrel::util::number_text;
  // Each row gives a value, its JSON form and its plain form. JSON form keeps a point or an
  // exponent, switching to an exponent at 1e16: 1234e12 is written out in full, while 1234e13
  // becomes 1.234e16. Small values switch as well, somewhere between 0.00012 and 1e-7. Plain form
  // never uses an exponent and drops a trailing ".0".
  const std::tuple<double, const char*, const char*> cases[] = {
      {1.0, "1.0", "1"},
      {0.0, "0.0", "0"},
      {-2.5, "-2.5", "-2.5"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e20, "1e20", "100000000000000000000"},
      {1e16, "1e16", "10000000000000000"},
      {1234e12, "1234000000000000.0", "1234000000000000"},
      {1234e13, "1.234e16", "12340000000000000"},
      {123456789012345.0, "123456789012345.0", "123456789012345"},
      {1e-7, "1e-7", "0.0000001"},
      {0.00012, "0.00012", "0.00012"},
      {1.5e-9, "1.5e-9", "0.0000000015"},
      {50.0, "50.0", "50"},
  };
  for (const auto& [v, json, plain] : cases) {
    EXPECT_EQ(nt::json_number(v), json) << plain;
    EXPECT_EQ(nt::plain_decimal(v), plain) << json;
  }
  // Values that are not finite become null in JSON, while the plain form spells them out.
  EXPECT_EQ(nt::json_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(nt::plain_decimal(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(nt::plain_decimal(-std::numeric_limits<double>::infinity()), "-inf");
  // Floats need their own shortest form. Widened to double, 1e20f is 100000002004087734272, which
  // would print with many more digits than "1e20".
  EXPECT_EQ(nt::json_number(1e20f), "1e20");
  EXPECT_EQ(nt::json_number(12.5f), "12.5");
  // This variant keeps the ".0" that plain_decimal drops.
  EXPECT_EQ(nt::plain_decimal_with_point(1e3), "1000.0");
}
