// How a piece of work of the rooms below the shell ended, and the cancel check their loops take.
// These rooms print nothing and never end the program: they hand back a record with an outcome,
// and the caller decides what the user sees.
#pragma once

#include <functional>

namespace kestrune::disc {

enum class Outcome {
  Done,       // the work ran to its end
  Failed,     // it could not be done (the record says how far it got)
  Cancelled,  // the cancel check said stop
};

// The outcome as the machine-readable reports name it: "done", "failed", "cancelled".
inline const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return "done";
    case Outcome::Cancelled:
      return "cancelled";
    case Outcome::Failed:
      break;
  }
  return "failed";
}

// Asked before each unit of work (a track, a sector batch); true stops the loop. An empty check
// never cancels.
using CancelCheck = std::function<bool()>;

inline bool CancelRequested(const CancelCheck& cancelled) {
  return cancelled && cancelled();
}

}  // namespace kestrune::disc
