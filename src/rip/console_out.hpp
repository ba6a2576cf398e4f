// Small output helpers of the copy workflow: messages on the standard error stream that stay in
// order with what is still buffered for standard output.
#pragma once

#include <iostream>
#include <string_view>

namespace kestrune::rip {

// Standard output is buffered and standard error is not; flushing first keeps a terminal's lines
// in the order they were written.
inline std::ostream& ErrorStream() {
  std::cout.flush();
  return std::cerr;
}

}  // namespace kestrune::rip
