// What a run of an operation leaves for the command line: the JSON record it made (printed by
// --json, its verdict deciding the exit code) and whether every file it wrote was saved. The menu
// collects nothing; the renderers note their records here whoever runs them.
#pragma once

#include <string>

namespace kestrune::app {

struct CommandRecord {
  std::string json;      // the last JSON record the run made; empty when it made none
  int saveFailures = 0;  // files that could not be written in full
};

// From now on the records made are noted in *sink (nullptr: no longer).
void CollectRecords(CommandRecord* sink);
void NoteRecord(const std::string& json);
void NoteSaveFailure();

}  // namespace kestrune::app
