/*
 * Keeps one file-wide pointer to the record being collected; while it is null, notes of records
 * and failures are dropped.
 */
#include "app/command_record.hpp"

namespace kestrune::app {

namespace {

CommandRecord* gSink = nullptr;

}  // namespace

void CollectRecords(CommandRecord* sink) {
  gSink = sink;
}

void NoteRecord(const std::string& json) {
  if (gSink != nullptr) gSink->json = json;
}

void NoteSaveFailure() {
  if (gSink != nullptr) ++gSink->saveFailures;
}

}  // namespace kestrune::app
