// Kestrune: copies audio CDs bit-exactly and tells whether a disc and a drive can be trusted.
#include "app/program.hpp"

int main(int argc, char** argv) {
  return kestrune::app::RunProgram(argc, argv);
}
