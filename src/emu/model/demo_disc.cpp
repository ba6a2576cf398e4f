// The built-in demo: a Plextor drive of the well-known offset table with an audio CD of generated
// music that carries hidden track audio before track 1, pregaps, CD-TEXT, ISRCs and an MCN. It runs
// in real time so that the demo looks like a real drive at work.
#include "emu/model/demo_disc.hpp"

#include <string>

namespace kestrune::emu {

const std::string& DemoDiscJson() {
  static const std::string json = R"({
  "drive": {
    "vendor": "PLEXTOR", "product": "DVDR   PX-716A", "revision": "1.11", "serial": "PX716A1234567",
    "readOffset": 30, "vendorRead": true, "overreadLeadIn": false, "overreadLeadOut": true,
    "maxReadSpeed": 48, "readSpeeds": [4, 8, 12, 16, 24, 32, 40, 48], "bufferKB": 8192,
    "writes": {"cdr": true, "cdrw": true, "dvd": true, "speeds": [4, 8, 16, 24, 32, 40, 48]},
    "timing": "realtime"
  },
  "events": {"reloadAfterEject": 2},
  "disc": {
    "title": "Night Songs", "performer": "The Virtuals", "mcn": "0123456789012",
    "firstTrackStart": 2400, "hiddenAudio": {"kind": "music", "seed": 77},
    "sessions": [{"tracks": [
      {"length": "2:05:00", "isrc": "ZZKST2500001", "title": "First Light", "performer": "The Virtuals"},
      {"length": "2:48:20", "pregap": 150, "isrc": "ZZKST2500002", "title": "Second Wind", "performer": "The Virtuals",
       "audio": [{"kind": "silence", "length": 12}, {"kind": "music", "seed": 2}]},
      {"length": "1:32:40", "pregap": 75, "isrc": "ZZKST2500003", "title": "Clockwork", "performer": "The Virtuals"},
      {"length": "3:00:00", "pregap": 150, "isrc": "ZZKST2500004", "title": "Night Ride", "performer": "The Virtuals"}
    ]}]
  }
})";
  return json;
}

}  // namespace kestrune::emu
