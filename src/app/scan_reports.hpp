// The console side of the disc quality scans: the progress lines a scan's observer draws, and the
// screen reports rendered from the scans' records (the C2 report with its chart and bad-sector
// table, the BLER report, the disc rot report, the surface map summary, the multi-pass results).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/disc_rot.hpp"
#include "scans/multi_pass.hpp"
#include "scans/scan_common.hpp"
#include "scans/surface_map.hpp"
#include "ui/progress.hpp"

namespace kestrune::app {

// Draws each sweep of a scan as a progress line, with the lines that introduce it. A sweep that is
// cancelled ends its line with "Cancelled", one that stops with "Failed".
class ConsoleScanObserver : public scans::ScanObserver {
 public:
  explicit ConsoleScanObserver(int32_t speed) : speed_(speed) {}
  void PhaseStarted(scans::ScanPhase phase, int32_t total) override;
  void Progress(int32_t done, int32_t total) override;
  void PhaseEnded(disc::Outcome outcome) override;

 private:
  int32_t speed_;
  std::unique_ptr<ui::ProgressIndicator> progress_;
};

// Why a scan stopped, for a stop the scan has no line of its own for (the drive lost, C2 gone,
// no memory); nothing for the others.
void PrintScanStopped(const scans::ScanEnding& ending);

// "<label> saved to: <path>" in the success colour, or the error that replaces it.
void PrintSaved(bool saved, const std::string& label, const std::string& path, const std::string& reason);

void PrintC2ScanReport(const scans::C2ScanRecord& record);
void PrintC2DistributionChart(const scans::ErrorScanResult& result);
void PrintBadSectorTable(const std::vector<scans::BadSectorEntry>& entries, const scans::ScanRange& range);

void PrintBlerScanReport(const scans::BlerScanRecord& record);
void PrintBlerDistributionChart(const scans::ErrorScanResult& result);

void PrintDiscRotReport(const scans::DiscRotResult& result);

// The summary box; mapSaved / reason: how writing the map file went ("" path: none was asked).
void PrintSurfaceSummary(const scans::SurfaceMapRecord& record, const std::string& mapPath, bool mapSaved,
                         const std::string& reason);

void PrintMultiPassReport(const scans::MultiPassRecord& record);

}  // namespace kestrune::app
