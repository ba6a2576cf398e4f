/*
 * Builds the scratch folders, disc records and filled image stores that the tests work on, and
 * reads results back for comparison. A layout goes through MakeToc to a disc record, TestImage
 * plans it and creates a store in its own folder, FillStoreFromPlan appends a pattern per sector,
 * and StoredSectors returns what was kept. Since a pattern depends only on its seed and length, a
 * test can compute the expected bytes again. Setup steps on a store that fail abort the whole test
 * program.
 */
#include "rip_test_helpers.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "disc/rip_plan.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::test {

TempDir::TempDir() {
  // The random number separates test programs running at once, the counter the folders within one
  // program.
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base / ("kestrune-rip-" + std::to_string(run) + "-" + std::to_string(counter++));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // the next number and is never shared.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights are added back first, because a test may have locked the folder. Errors go to an
  // error code, as a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string AsPath(const std::string& path) {
  return platform::Utf8FromPath(platform::PathFromUtf8(path));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  // Binary mode keeps "\r\n" as stored on every platform. A file that cannot be opened reads as
  // empty text.
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(platform::PathFromUtf8(path), ignored);
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(folder)))
    names.push_back(platform::Utf8FromPath(entry.path().filename()));
  // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
  // Subfolders are listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

disc::DiscToc MakeToc(const std::vector<TrackLayout>& tracks) {
  disc::DiscToc toc;
  uint32_t number = 1;
  int32_t sessions = 1;
  for (const TrackLayout& entry : tracks) {
    disc::TrackEntry track;
    track.number = number++;
    track.start = entry.start;
    track.end = entry.end;
    track.pregapStart = entry.pregapStart;
    track.audio = entry.audio;
    track.data = !entry.audio;
    track.session = entry.session;
    sessions = std::max(sessions, entry.session);
    toc.tracks.push_back(track);
  }
  toc.sessionCount = sessions;
  // A track's end is its last sector, so the lead-out is one further: end 999 gives 1000. The
  // layouts must be in disc order, because only the last one is used.
  toc.leadOut = tracks.empty() ? 0 : tracks.back().end + 1;
  return toc;
}

std::vector<uint8_t> PatternSector(uint32_t seed, uint32_t bytes) {
  std::vector<uint8_t> sector(bytes);
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint32_t i = 0; i < bytes; ++i) {
    // Unsigned arithmetic wraps, which gives the same bytes everywhere. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat quickly. A shorter sector is the beginning
    // of a longer one with the same seed.
    state = state * 1103515245u + 12345u;
    sector[i] = static_cast<uint8_t>(state >> 16);
  }
  return sector;
}

TestImage::TestImage(const disc::DiscToc& toc, const disc::RipOptions& options) {
  // Done in the body because store is declared before dir_: only here are both built and Base()
  // usable.
  if (!store.Create(Base(), options, disc::PlanRip(toc, options))) std::abort();
}

void FillStoreFromPlan(rip::ImageStore& store, const std::vector<uint32_t>& leftOut) {
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  for (size_t p = 0; p < plan.size(); ++p) {
    const uint32_t bytes = store.Options().includeSubchannel ? disc::kSectorWithSubBytes : disc::kSectorBytes;
    // lastLba is included. Each planned sector is either appended or noted as left out, so none is
    // passed over silently.
    for (uint32_t lba = plan[p].firstLba; lba <= plan[p].lastLba; ++lba) {
      if (std::find(leftOut.begin(), leftOut.end(), lba) != leftOut.end()) {
        store.NoteLeftOut(lba);
        continue;
      }
      if (!store.Append(p, lba, PatternSector(lba, bytes))) std::abort();
    }
  }
}

std::vector<std::vector<uint8_t>> StoredSectors(rip::ImageStore& store) {
  std::vector<std::vector<uint8_t>> sectors;
  for (size_t i = 0; i < store.Stored(); ++i) {
    // The size is asked for each sector, and the buffer must have it before the read.
    std::vector<uint8_t> sector(store.StoredBytes(i));
    if (!store.Read(i, sector)) std::abort();
    sectors.push_back(std::move(sector));
  }
  return sectors;
}

}  // namespace kestrune::test
