/*
 * Parses JSON text into a tree of JsonValue by recursive descent, with one cursor and no separate
 * token stage. ParseValue picks a routine from the next character, and the object and array
 * routines call it again for their contents, one level deeper. The routines share the cursor, its
 * line and column, and a single error slot; each returns false on failure, and callers pass that
 * straight up to Run. The grammar is strict: no comments, trailing commas, duplicate member names
 * or malformed UTF-8. Find looks up a member of the finished tree.
 */
#include "emu/files/json.hpp"

#include <charconv>
#include <cstdio>

#include "platform/utf8.hpp"

namespace kestrune::emu {

namespace {

// Nesting deeper than this is refused instead of risking the stack on hostile input.
constexpr int kMaxDepth = 200;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Exactly one value is accepted, with white space around it. After a failure, result.value may
  // still hold the part parsed so far.
  JsonParseResult Run() {
    JsonParseResult result;
    SkipSpace();
    if (!ParseValue(result.value, 0)) {
      result.error = error_;
      return result;
    }
    SkipSpace();
    if (pos_ < text_.size()) {
      Fail("unexpected text after the JSON value");
      result.error = error_;
      return result;
    }
    result.ok = true;
    return result;
  }

 private:
  // Keeps the first message, which is the one nearest the cause, and puts the current position
  // before it, as in "3:7: expected a digit". It returns false so that a caller can report and
  // leave in one statement.
  bool Fail(const std::string& message) {
    if (error_.empty()) error_ = std::to_string(line_) + ":" + std::to_string(column_) + ": " + message;
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' given at the end matches no token, so the grammar checks need no end test of their
  // own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  // Columns count bytes, not characters: a three-byte UTF-8 sequence moves the column by 3. Moving
  // pos_ elsewhere would put the reported positions out of step.
  void Advance() {
    if (AtEnd()) return;
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  void SkipSpace() {
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      Advance();
    }
  }

  static std::string Describe(char c) {
    if (c == '\0') return "end of input";
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "byte 0x%02X", static_cast<unsigned char>(c));
      return buffer;
    }
    return std::string("'") + c + "'";
  }

  bool ParseValue(JsonValue& value, int depth) {
    value.line = line_;
    value.column = column_;
    // The outermost value has depth 0, so 201 nested empty arrays pass and a 202nd is refused.
    // Scalars count as a level too.
    if (depth > kMaxDepth) return Fail("nesting too deep");
    const char c = Peek();
    switch (c) {
      case '{':
        return ParseObject(value, depth);
      case '[':
        return ParseArray(value, depth);
      case '"':
        value.kind = JsonValue::Kind::String;
        return ParseString(value.string);
      case 't':
        value.kind = JsonValue::Kind::Bool;
        value.boolean = true;
        return ParseWord("true");
      case 'f':
        value.kind = JsonValue::Kind::Bool;
        value.boolean = false;
        return ParseWord("false");
      case 'n':
        value.kind = JsonValue::Kind::Null;
        return ParseWord("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(value);
        return Fail("expected a value, found " + Describe(c));
    }
  }

  // Checks just the letters of the word. In "truex" the word passes, and the caller then rejects
  // the x as unexpected text or a missing separator.
  bool ParseWord(std::string_view word) {
    for (char expected : word) {
      if (Peek() != expected) return Fail("invalid literal (expected " + std::string(word) + ")");
      Advance();
    }
    return true;
  }

  bool ParseObject(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    Advance();  // {
    SkipSpace();
    if (Peek() == '}') {
      Advance();
      return true;
    }
    while (true) {
      SkipSpace();
      if (Peek() != '"') return Fail("expected a member name in double quotes, found " + Describe(Peek()));
      const int nameLine = line_;
      const int nameColumn = column_;
      std::string name;
      if (!ParseString(name)) return false;
      for (const auto& member : value.members) {
        if (member.first == name) {
          // Moves the reported position back to the start of the repeated name. pos_ stays behind,
          // which does no harm because the failure ends the parse.
          line_ = nameLine;
          column_ = nameColumn;
          return Fail("duplicate member \"" + name + "\"");
        }
      }
      SkipSpace();
      if (Peek() != ':') return Fail("expected ':' after the member name, found " + Describe(Peek()));
      Advance();
      SkipSpace();
      JsonValue member;
      if (!ParseValue(member, depth + 1)) return false;
      value.members.push_back(JsonMember{std::move(name), std::move(member)});
      SkipSpace();
      // After a comma the loop demands another name, so {"a":1,} fails at the closing brace.
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == '}') {
        Advance();
        return true;
      }
      return Fail("expected ',' or '}', found " + Describe(Peek()));
    }
  }

  // Must be entered at '['. An empty array is handled before the loop, because inside it a value
  // is required; that is also why [1,] is refused.
  bool ParseArray(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    Advance();  // [
    SkipSpace();
    if (Peek() == ']') {
      Advance();
      return true;
    }
    while (true) {
      SkipSpace();
      JsonValue item;
      if (!ParseValue(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      SkipSpace();
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == ']') {
        Advance();
        return true;
      }
      return Fail("expected ',' or ']', found " + Describe(Peek()));
    }
  }

  bool ParseHex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("expected four hexadecimal digits after \\u");
      }
      // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14, then 14 * 16 + 9
      // = 233.
      out = out * 16 + digit;
      Advance();
    }
    return true;
  }

  // One UTF-8 sequence copied as it is, after checking that it is well formed.
  bool CopyUtf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(Peek());
    int extra;
    uint32_t cp;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 would pass
    // 0x10FFFF, so both fall through to the error.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return Fail("invalid UTF-8 in string");
    }
    // pos_ + extra is the index of the last byte of the sequence; it must lie inside the text
    // before the loop reads it.
    if (pos_ + static_cast<size_t>(extra) >= text_.size()) return Fail("invalid UTF-8 in string");
    for (int i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text_[pos_ + static_cast<size_t>(i)]);
      if ((next & 0xC0) != 0x80) return Fail("invalid UTF-8 in string");
      cp = (cp << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. For example, E0 80 80
    // decodes to 0, ED A0 80 to 0xD800, and F4 90 80 80 to 0x110000.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return Fail("invalid UTF-8 in string");
    for (int i = 0; i <= extra; ++i) {
      out += text_[pos_];
      Advance();
    }
    return true;
  }

  // Must be entered at the opening quote, and appends the decoded text to out, which callers pass
  // in empty. Value strings and member names both come through here.
  bool ParseString(std::string& out) {
    Advance();  // opening quote
    while (true) {
      // Tested before Peek, whose '\0' would otherwise be reported as a control character.
      if (AtEnd()) return Fail("unterminated string");
      const char c = Peek();
      if (c == '"') {
        Advance();
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string (use an escape)");
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!CopyUtf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += c;
        Advance();
        continue;
      }
      Advance();
      const char e = Peek();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          Advance();
          uint32_t cp;
          if (!ParseHex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone low surrogate in \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (Peek() != '\\') return Fail("high surrogate not followed by a low surrogate");
            Advance();
            if (Peek() != 'u') return Fail("high surrogate not followed by a low surrogate");
            Advance();
            uint32_t low;
            if (!ParseHex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("high surrogate not followed by a low surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          platform::AppendUtf8(out, cp);
          continue;  // ParseHex4 already advanced
        }
        default:
          return Fail("invalid escape \\" + std::string(1, e == '\0' ? '?' : e));
      }
      Advance();
    }
  }

  // Walks the JSON grammar first and converts afterwards, because from_chars has its own rules and
  // would take forms JSON forbids, such as leading zeros.
  bool ParseNumber(JsonValue& value) {
    value.kind = JsonValue::Kind::Number;
    const size_t start = pos_;
    bool integral = true;
    if (Peek() == '-') Advance();
    if (Peek() == '0') {
      Advance();
      if (Peek() >= '0' && Peek() <= '9') return Fail("leading zeros are not allowed in numbers");
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') Advance();
    } else {
      return Fail("expected a digit");
    }
    if (Peek() == '.') {
      integral = false;
      Advance();
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("expected a digit after the decimal point");
      while (Peek() >= '0' && Peek() <= '9') Advance();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      Advance();
      if (Peek() == '+' || Peek() == '-') Advance();
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("expected a digit in the exponent");
      while (Peek() >= '0' && Peek() <= '9') Advance();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // isInteger is set just for numbers written without fraction or exponent that fit int64_t. 1e3
    // and 9223372036854775808 are therefore available only as a double.
    if (integral) {
      int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        value.isInteger = true;
        value.integer = v;
      }
    }
    // The double is filled for integers as well, but may be rounded: 9007199254740993 stays exact
    // in integer and becomes 9007199254740992 in number.
    double d = 0.0;
    const auto r = std::from_chars(first, last, d);
    // A magnitude too large for a double, such as 1e999, is an error and does not become infinity.
    if (r.ec == std::errc::result_out_of_range) return Fail("number out of range");
    if (r.ec != std::errc() || r.ptr != last) return Fail("invalid number");
    value.number = d;
    return true;
  }

  // A view of the caller's text, which must stay alive until Run returns.
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::string error_;
};

}  // namespace

// The match is exact and case-sensitive. The result points into this value's own members, so it
// must not outlive them; nullptr means there is no such member.
const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& member : members) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

JsonParseResult ParseJson(std::string_view text) {
  return Parser(text).Run();
}

// The names carry their article so that they fit into a message such as "expected a string". The
// final return covers a value outside the enumeration.
const char* JsonKindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return "a boolean";
    case JsonValue::Kind::Number:
      return "a number";
    case JsonValue::Kind::String:
      return "a string";
    case JsonValue::Kind::Array:
      return "an array";
    case JsonValue::Kind::Object:
      return "an object";
  }
  return "a value";
}

}  // namespace kestrune::emu
