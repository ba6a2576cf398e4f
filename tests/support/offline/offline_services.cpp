// Linked into every test program (as a source of its own, so that no linker drops it): before any
// test runs, the web services the program asks for names and covers point at a closed loopback
// port, unless the environment already names a server. A test that wants an answer starts its own
// loopback server and points the variable at it; none ever reaches the public services, also when
// a test binary is run by hand outside CTest. Child processes (the end-to-end tests' program)
// inherit the setting.
#include <cstdlib>
#include <string>

#include "support/loopback_socket.hpp"

namespace {

const bool kOffline = [] {
  for (const char* name : {"KESTRUNE_MUSICBRAINZ_URL", "KESTRUNE_COVERART_URL", "KESTRUNE_ACCURATERIP_URL",
                           "KESTRUNE_CTDB_URL"}) {
    const char* set = std::getenv(name);
    if (set == nullptr || set[0] == '\0') kestrune::test::net::SetEnvironment(name, "http://127.0.0.1:1");
  }
  return true;
}();

}  // namespace
