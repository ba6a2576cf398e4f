// The two text logs written next to the image: the read time of every sector of a standard rip,
// and the settings, summary, phases and per-sector history of a secure rip. Comment lines start
// with "#", rows are comma-separated (for a spreadsheet); lines end in CR LF.
#pragma once

#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "rip/engine.hpp"
#include "rip/secure_extraction.hpp"

namespace kestrune::rip {

std::string FormatSectorLog(const std::vector<SectorTiming>& timings);
std::string FormatSecureLog(const SecureRipLog& log);
// The secure rip log of an accurate copy whose every track the database vouched for after one read.
std::string FormatNoSecureReadsLog();

// The log into a file of the save (ImageStore::WriteText); false when a write failed.
[[nodiscard]] bool WriteSectorLogTo(platform::OutputFile& file, const std::vector<SectorTiming>& timings);
[[nodiscard]] bool WriteSecureLogTo(platform::OutputFile& file, const SecureRipLog& log);

// False without creating a file when there is nothing to log; false, after a warning and without
// leaving a partial file, when the file cannot be written.
[[nodiscard]] bool WriteSectorLog(const std::vector<SectorTiming>& timings, const std::string& path);
[[nodiscard]] bool WriteSecureLog(const SecureRipLog& log, const std::string& path);

}  // namespace kestrune::rip
