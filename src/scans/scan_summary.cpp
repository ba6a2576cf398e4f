/*
 * Writes each finished scan as a JSON text: a common opening with program, scan kind, date, drive,
 * speed and disc, then a figures object with what that scan measured. The C2 and BLER scans share
 * one builder for their common figures and add their own to it. The ordered JSON type keeps keys
 * in the order they are assigned, so moving an assignment moves the key in the output. Rounding is
 * applied to the written values only; the records are left as they are.
 */
#include "scans/scan_summary.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "scans/scan_common.hpp"

namespace kestrune::scans {

namespace {

using Json = nlohmann::ordered_json;

// Figures rounded as the report prints them, so the file and the report agree.
double Rounded(double v, int decimals) {
  // Scales, rounds and scales back: 12.3456 with 2 decimals becomes 1234.56, then 1235, then
  // 12.35. Halves round away from zero.
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

Json Zones(const std::array<int32_t, kZoneCount>& errors, const std::array<int32_t, kZoneCount>& sectors) {
  // The names are matched by index, so they must stay in the order of the Zone enum.
  static constexpr const char* kNames[kZoneCount] = {"inner", "middle", "outer"};
  Json zones;
  for (size_t z = 0; z < kZoneCount; ++z) {
    // The rate is worked out from the raw counts and rounded once: 1 bad sector of 3 gives 33.33,
    // and a zone without sectors gives 0.
    zones[kNames[z]] = {{"badSectors", errors[z]},
                        {"sectors", sectors[z]},
                        {"ratePercent", Rounded(ZoneRate(errors[z], sectors[z]), 2)}};
  }
  return zones;
}

Json Figures(const ErrorScanResult& r) {
  Json f;
  f["rating"] = r.qualityRating;
  f["sectorsScanned"] = r.totalSectors;
  f["durationSeconds"] = r.durationSeconds;
  f["totalC2Errors"] = r.totalC2Errors;
  // The unit is written beside the count because the surface map counts bits instead; the two
  // totals cannot be compared directly.
  f["c2Unit"] = "pointer bytes";
  f["sectorsWithC2"] = r.sectorsWithC2;
  f["sectorsWithC2Percent"] = Rounded(Percent(r.sectorsWithC2, r.totalSectors), 3);
  f["readFailures"] = r.readFailures;
  f["avgC2PerSecond"] = Rounded(r.avgC2PerSecond, 2);
  f["redBookPass"] = RedBookPass(r);
  f["maxC2PerSecond"] = r.maxC2PerSecond;
  f["maxC2PerSecondLba"] = r.maxC2PerSecondLba;
  f["maxC2InSector"] = r.maxC2InSector;
  f["maxC2SectorLba"] = r.maxC2SectorLba;
  f["longestErrorRun"] = r.longestErrorRun;
  f["zones"] = Zones(r.zoneErrors, r.zoneSectors);
  // Counts the omitted clusters too: with 100000 kept and 12 left out this is 100012, and
  // clustersOmitted is 12.
  f["clusters"] = ClusterCount(r.clusters, r.omittedClusters);
  // Clusters the log does not list (it keeps the first ones).
  f["clustersOmitted"] = r.omittedClusters.count;
  f["largestCluster"] = r.largestCluster;
  f["edgeConcentration"] = r.edgeConcentration;
  f["progressivePattern"] = r.progressivePattern;
  return f;
}

// Indents by two spaces and ends with a newline. With its default settings dump throws on a string
// that is not valid UTF-8, so the header and record texts have to be UTF-8.
std::string Text(const Json& j) {
  return j.dump(2) + "\n";
}

}  // namespace

// Returns an object that is still to be completed: each caller adds its figures key, which
// therefore comes last. A negative reachedKBs means that no reached speed is given.
Json SummaryStart(const SummaryHeader& h, const char* scan, double reachedKBs) {
  Json j;
  j["program"] = "Kestrune";
  j["scan"] = scan;
  j["date"] = h.date;
  j["drive"] = {{"vendor", h.vendor}, {"product", h.product}, {"firmware", h.firmware}};
  Json speed;
  speed["askedX"] = h.speedX;  // 0: maximum
  speed["askedKBs"] = ScanSpeedKBs(h.speedX);
  if (reachedKBs >= 0) {
    speed["reachedKBs"] = Rounded(reachedKBs, 1);
  } else {
    // The key is written as null and not left out, so a reader finds the same keys in every
    // summary and cannot mistake an unknown speed for 0.
    speed["reachedKBs"] = nullptr;
  }
  j["speed"] = speed;
  j["disc"] = {{"cddbId", h.cddbId},
               {"musicBrainzId", h.musicBrainzId},
               {"accurateRipId", h.accurateRipId},
               {"tracks", h.trackCount},
               {"leadOut", h.leadOut}};
  return j;
}

std::string C2ScanSummary(const SummaryHeader& h, const C2ScanRecord& record) {
  Json j = SummaryStart(h, "c2", record.reachedKBs);
  Json f = Figures(record.result);
  // These go in before f is assigned to j, because the assignment copies the object and later
  // changes to f would not reach the output.
  f["recoveredErrors"] = record.recoveredErrors;
  f["badSectorEvents"] = record.badSectorEvents;
  j["figures"] = f;
  return Text(j);
}

std::string BlerScanSummary(const SummaryHeader& h, const BlerScanRecord& record) {
  Json j = SummaryStart(h, "bler", record.reachedKBs);
  Json f = Figures(record.result);
  // Made an array explicitly: a default Json is null and would be written as null, not as an empty
  // list, when there are no track rows.
  Json tracks = Json::array();
  for (const BlerTrackRow& row : record.tracks) {
    tracks.push_back({{"track", row.number},
                      {"lengthSeconds", row.lengthSeconds},
                      {"c2Errors", row.c2Sum},
                      {"errorSeconds", row.errorSeconds},
                      {"readFailures", row.readFailures},
                      {"avgPerSecond", Rounded(row.average, 1)},
                      {"status", row.status}});
  }
  f["tracks"] = tracks;
  j["figures"] = f;
  return Text(j);
}

std::string DiscRotSummary(const SummaryHeader& h, const DiscRotResult& r) {
  // No reached speed is passed for this scan, so it appears as null.
  Json j = SummaryStart(h, "discrot", -1.0);
  // The library turns a braced list into an object only if each element is a pair that starts with
  // a string; an entry of another shape would make the whole list an array.
  j["figures"] = {{"riskLevel", r.riskLevel},
                  {"riskScore", r.riskScore},
                  {"recommendation", r.recommendation},
                  {"zones", Zones(r.zoneErrors, r.zoneSectors)},
                  {"clusters", ClusterCount(r.clusters, r.omittedClusters)},
                  {"clustersOmitted", r.omittedClusters.count},
                  {"largestCluster", LargestClusterSpan(r.clusters, r.omittedClusters)},
                  {"scannedSectors", r.scannedSectors},
                  {"unreadableSectors", r.unreadableSectors},
                  {"inconsistentSectors", r.inconsistentSectors},
                  {"testedSectors", r.testedSectors},
                  {"uncertainSectors", r.uncertainSectors},
                  {"inconsistencyRatePercent", Rounded(r.inconsistencyRate, 2)},
                  {"edgeConcentration", r.edgeConcentration},
                  {"progressivePattern", r.progressivePattern},
                  {"pinholePattern", r.pinholePattern},
                  {"readInstability", r.readInstability}};
  return Text(j);
}

std::string SurfaceMapSummary(const SummaryHeader& h, const SurfaceMapRecord& r) {
  Json j = SummaryStart(h, "surface", r.reachedKBs);
  // The percentage is taken of the sectors scanned, the same number that sectorsScanned reports.
  j["figures"] = {{"sectorsScanned", r.scanned},
                  {"c2ErrorSectors", r.c2Sectors},
                  {"c2ErrorSectorsPercent", Rounded(Percent(r.c2Sectors, r.scanned), 3)},
                  {"totalC2Errors", r.totalC2},
                  {"c2Unit", "bits"},
                  {"readFailures", r.failures},
                  {"condition", r.condition}};
  return Text(j);
}

std::string MultiPassSummary(const SummaryHeader& h, const MultiPassRecord& r) {
  Json j = SummaryStart(h, "multipass", -1.0);
  // An explicit array, so that a record without results gives an empty list and not null.
  Json inconsistent = Json::array();
  for (const SectorConsistency& s : r.results) {
    // Each entry sets the matching passes beside the passes made, so a reader can tell a sector
    // that differed once from one that hardly ever agreed. The list has no cap and grows with the
    // record's results.
    inconsistent.push_back({{"lba", s.lba}, {"matchingPasses", s.matchingPasses}, {"passes", s.passes}});
  }
  j["figures"] = {{"verdict", r.verdict},
                  {"passes", r.passes},
                  {"tested", r.tested},
                  {"perfect", r.perfect},
                  {"perfectPercent", Rounded(Percent(r.perfect, r.tested), 1)},
                  {"partial", r.partial},
                  {"failed", r.failed},
                  {"unverified", r.unverified},
                  {"inconsistentSectors", inconsistent}};
  return Text(j);
}

}  // namespace kestrune::scans
