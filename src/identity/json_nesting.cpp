/*
 * Scans the text once, counting open brackets and keeping the peak, so [{"a":[]}] gives 3. Escapes
 * are followed so that \" does not end a string, and a stray closing bracket at depth 0 is
 * ignored.
 */
#include "identity/json_nesting.hpp"

#include <algorithm>

namespace kestrune::identity {

size_t JsonNestingDepth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace kestrune::identity
