// The program's contact with the AccurateRip database: the start-up lookup of the disc and the
// download of its track checksums. Plain HTTP through the platform's client, bounded by time-outs
// and a cap on the reply's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "identity/accuraterip.hpp"
#include "platform/http.hpp"

namespace kestrune::identity {

// The public server, plain HTTP on port 80.
inline constexpr std::string_view kAccurateRipDefaultBaseUrl = "http://www.accuraterip.com";
// Overrides the server's address (scheme, host and port, e.g. "http://127.0.0.1:8080"), so that
// tests can reach a server on loopback.
inline constexpr std::string_view kAccurateRipUrlVariable = "KESTRUNE_ACCURATERIP_URL";
// Where users find the database's list of drive read offsets.
inline constexpr std::string_view kAccurateRipDriveOffsetsUrl = "http://www.accuraterip.com/driveoffsets.htm";

struct AccurateRipSettings {
  std::string baseUrl{kAccurateRipDefaultBaseUrl};  // empty when the override was refused
  std::string error;                                // why the override was refused
  platform::HttpTimeouts timeouts{5'000, 10'000, 5'000, 10'000};
};

// The default settings with the environment's override applied.
AccurateRipSettings DefaultAccurateRipSettings();

// "http://host" or "https://host[:port]" with an optional trailing "/", returned without it;
// empty for anything else (a path, a query, user information, characters outside a host name).
std::string NormaliseBaseUrl(std::string_view text);

// A service's address from the environment variable `variable` when it is set: baseUrl becomes
// the normalised address, or empty with `error` saying why the text was refused. Unset or empty:
// nothing changes.
void ApplyBaseUrlOverride(std::string_view variable, std::string& baseUrl, std::string& error);

// The address of the disc's dBAR file, as requested and as shown to the user.
std::string AccurateRipLookupUrl(const AccurateRipDiscIds& ids);
std::string AccurateRipLookupUrl(const AccurateRipDiscIds& ids, const AccurateRipSettings& settings);

enum class LookupAnswer {
  Found,     // the database holds a valid record of this disc
  NotFound,  // the database answered 404
  NoAnswer,  // nothing usable came: no connection, a time-out, a cut reply, another status, or a
             // reply that is no record of this disc; `skipReason` names a failed request
  Skipped,   // no lookup could be made; `skipReason` says why
};

struct AccurateRipLookupResult {
  disc::Outcome outcome = disc::Outcome::Failed;  // Done when the database gave its verdict
  AccurateRipDiscIds ids;                         // the identifiers the lookup asked for
  LookupAnswer answer = LookupAnswer::NoAnswer;
  std::string skipReason;  // Skipped: why; NoAnswer: how the request failed (empty for a status)
  bool found() const { return answer == LookupAnswer::Found; }
};

// What the user is told of a request that failed this way ("Cannot connect to AccurateRip" ...).
std::string LookupFailureText(platform::HttpFailure failure);

// Told the disc's identifiers before the request goes out (the request may wait for its time-outs).
using LookupObserver = std::function<void(const AccurateRipDiscIds&)>;

// Asks the database whether it knows the disc: found only for a valid record of this disc, not
// found for 404. A disc without audio tracks and a refused address override are skipped without a
// request. Prints nothing; one request, bounded by the time-outs, and nothing to cancel.
AccurateRipLookupResult LookupDiscInAccurateRip(
    const disc::DiscToc& toc, const AccurateRipSettings& settings = DefaultAccurateRipSettings(),
    const LookupObserver& idsReady = {});

// The disc's dBAR file for an AccurateRipIdString; refused (error set) on any failure. Prints nothing.
DbarFile FetchAccurateRipDbar(std::string_view idString, const AccurateRipSettings& settings);

// The first record's track checksums, one per audio track; empty on any failure. Prints nothing.
std::vector<uint32_t> FetchAccurateRipCrcs(
    std::string_view idString, const AccurateRipSettings& settings = DefaultAccurateRipSettings());

}  // namespace kestrune::identity
