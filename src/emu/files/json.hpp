// A small strict JSON reader for virtual disc files: objects (member order kept, duplicate names
// refused), arrays, strings with every escape (\uXXXX and surrogate pairs become UTF-8), numbers,
// true, false and null. A syntax error names its line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::emu {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  bool isInteger = false;  // the literal had no fraction or exponent and fits in 64 bits
  int64_t integer = 0;
  std::string string;
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in file order
  int line = 0;                     // where the value starts (1-based)
  int column = 0;

  bool IsNull() const { return kind == Kind::Null; }
  bool IsBool() const { return kind == Kind::Bool; }
  bool IsNumber() const { return kind == Kind::Number; }
  bool IsString() const { return kind == Kind::String; }
  bool IsArray() const { return kind == Kind::Array; }
  bool IsObject() const { return kind == Kind::Object; }

  // The member of an object with this name, or nullptr.
  const JsonValue* Find(std::string_view name) const;
};

struct JsonMember {
  std::string first;  // the name
  JsonValue second;   // the value
};

struct JsonParseResult {
  bool ok = false;
  JsonValue value;
  std::string error;  // "line:column: message" when not ok
};

// Parses one JSON text (surrounding white space allowed, nothing else after the value).
JsonParseResult ParseJson(std::string_view text);

// The kind's name for messages ("a string", "an object" ...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace kestrune::emu
