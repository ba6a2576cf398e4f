// The strict JSON reader of virtual disc files.
#include "emu/files/json.hpp"

#include <gtest/gtest.h>

namespace kestrune::emu {
namespace {

TEST(Json, ReadsValuesKeepingMemberOrder) {
  const JsonParseResult r =
      ParseJson(R"( {"b": [1, -2.5e1, true, false, null], "a": {"x": "y"}, "n": 9007199254740993} )");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.members.size(), 3u);
  EXPECT_EQ(r.value.members[0].first, "b");
  EXPECT_EQ(r.value.members[1].first, "a");
  const JsonValue& b = *r.value.Find("b");
  ASSERT_EQ(b.items.size(), 5u);
  EXPECT_TRUE(b.items[0].isInteger);
  EXPECT_EQ(b.items[0].integer, 1);
  // The value -25 is whole, yet isInteger is false: a number written with a fraction or an
  // exponent counts as a double, whatever its value.
  EXPECT_FALSE(b.items[1].isInteger);
  EXPECT_DOUBLE_EQ(b.items[1].number, -25.0);
  EXPECT_TRUE(b.items[2].boolean);
  EXPECT_TRUE(b.items[4].IsNull());
  EXPECT_EQ(r.value.Find("a")->Find("x")->string, "y");
  // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992, so this holds only if
  // the integer is not taken from the double.
  EXPECT_EQ(r.value.Find("n")->integer, 9007199254740993) << "integers keep all their digits";
  EXPECT_EQ(r.value.Find("missing"), nullptr);
}

TEST(Json, DecodesEscapesToUtf8) {
  // The raw string hands the backslashes to the parser untouched. The surrogate pair joins as
  // 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5, which takes four bytes in UTF-8.
  const JsonParseResult r = ParseJson(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83c\udfb5", "ü"])");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.items[0].string, "\"\\/\b\f\n\r\t");
  EXPECT_EQ(r.value.items[1].string, "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(r.value.items[2].string, "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(r.value.items[3].string, "\xC3\xBC");
}

TEST(Json, RefusesMalformedTextWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;  // the start of the message
  };
  // Lines and columns count from 1. In {"a": 1,} the closing brace is the ninth character, hence
  // 1:9, and a repeated member is reported at the opening quote of its second name. The bytes ED
  // A0 80 would decode to the surrogate U+D800, which UTF-8 does not allow.
  const Case cases[] = {
      {"", "1:1: expected a value"},
      {"{\"a\": 1,}", "1:9: expected a member name"},
      {"{\n  \"a\": 1\n  \"b\": 2}", "3:3: expected ',' or '}'"},
      {"[1, 2", "1:6: expected ',' or ']'"},
      {"{\"a\" 1}", "1:6: expected ':'"},
      {"{\"a\": 1, \"a\": 2}", "1:10: duplicate member \"a\""},
      {"01", "1:2: leading zeros"},
      {"1.", "1:3: expected a digit after the decimal point"},
      {"-", "1:2: expected a digit"},
      {"tru", "1:4: invalid literal"},
      {"\"abc", "1:5: unterminated string"},
      {"\"a\nb\"", "1:3: control character"},
      {"\"\\x\"", "1:3: invalid escape"},
      {"\"\\u12G4\"", "1:6: expected four hexadecimal digits"},
      {"\"\\udc00\"", "1:8: lone low surrogate"},
      {"\"\\ud800x\"", "1:8: high surrogate not followed"},
      {"\"\xC3\"", "1:2: invalid UTF-8"},
      {"\"\xED\xA0\x80\"", "1:2: invalid UTF-8"},
      {"1 2", "1:3: unexpected text after"},
      {"1e999", "1:6: number out of range"},
  };
  for (const Case& c : cases) {
    const JsonParseResult r = ParseJson(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // With a start position of 0, rfind can only match at the front, so this is a prefix test and
    // the message may go on after it.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " gave: " << r.error;
  }
}

TEST(Json, RefusesNestingTooDeepInsteadOfOverflowingTheStack) {
  // A reader that recurses once per bracket needs a depth limit that trips well before 100000
  // levels; a stack overflow would end the whole test program, not just this test.
  const std::string deep(100000, '[');
  const JsonParseResult r = ParseJson(deep);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("nesting too deep"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::emu
