// How deep a JSON text's brackets nest, counted before it is parsed: the parser's recursion and
// the value's must never meet a hostile depth.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::identity {

// The deepest nesting of [ and { outside strings.
size_t JsonNestingDepth(std::string_view text);

}  // namespace kestrune::identity
