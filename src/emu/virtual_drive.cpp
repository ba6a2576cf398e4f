/*
 * Turns a virtual disc description into a running drive and hands out device handles on it. A
 * loader obtains the text, has the CUE or JSON reader turn it into a model, and passes model and
 * image files to one factory, which builds the shared implementation and starts the journal if the
 * model names one. The drive object and its handles hold that same implementation by shared
 * pointer and forward their calls to it, so a command sent through one handle changes what the
 * others see. Loaders report failure as an error text with a null drive.
 */
#include "emu/virtual_drive.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emu/drive/virtual_drive_impl.hpp"
#include "emu/files/virtual_disc_file.hpp"
#include "platform/regular_file.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::emu {

namespace {

// Limits the description text read from disk, not the image files it refers to. A file of exactly
// 16,777,216 bytes still loads.
constexpr uint64_t kMaxFileBytes = 16u << 20;

// A handle owns a share of the implementation, not of the VirtualDrive, so it keeps working after
// the VirtualDrive object is gone.
class VirtualDevice final : public platform::Device {
 public:
  explicit VirtualDevice(std::shared_ptr<VirtualDriveImpl> impl) : impl_(std::move(impl)) {}
  platform::PassThroughResult PassThrough(const platform::PassThroughRequest& request) override {
    return impl_->PassThrough(request);
  }
  platform::CheckVerifyResult CheckVerify() override { return impl_->CheckVerify(); }
  bool ReadOsToc(std::array<uint8_t, 804>& toc) override { return impl_->ReadOsToc(toc); }
  std::string ProductName() override { return impl_->ProductName(); }
  bool Eject() override { return impl_->Eject(); }
  platform::Clock& DeviceClock() override { return impl_->DeviceClock(); }
  uint32_t MaxTransferBytes() override { return impl_->Model().drive.maxTransferBytes; }

 private:
  std::shared_ptr<VirtualDriveImpl> impl_;
};

}  // namespace

// Stays outside the unnamed namespaces because the friend declaration in VirtualDrive names
// kestrune::emu::VirtualDriveFactory; a class of that name in an unnamed namespace would be
// another type without access to the private constructor.
class VirtualDriveFactory {
 public:
  static LoadResult Make(VirtualDiscModel model, std::shared_ptr<ImageFiles> files) {
    LoadResult result;
    // Both strings are copied before the model is moved into the implementation; reading them from
    // the model afterwards would give unspecified content.
    const std::string journal = model.drive.journalPath;
    const std::string source = model.source;
    auto impl = std::make_shared<VirtualDriveImpl>(std::move(model), std::move(files));
    std::string why;
    // A journal that cannot be created fails the whole load: the drive stays null and the new
    // implementation is released on return.
    if (!journal.empty() && !impl->WriteJournalTo(journal, why)) {
      result.error = source + ": drive.journal: " + why;
      return result;
    }
    // Uses new because make_shared cannot reach the private constructor.
    result.drive = std::shared_ptr<VirtualDrive>(new VirtualDrive(std::move(impl)));
    return result;
  }
};

// ---- the public face ----------------------------------------------------------------------------

VirtualDrive::VirtualDrive(std::shared_ptr<VirtualDriveImpl> impl) : impl_(std::move(impl)) {}
VirtualDrive::~VirtualDrive() = default;

std::unique_ptr<platform::Device> VirtualDrive::OpenDevice() {
  return std::make_unique<VirtualDevice>(impl_);
}
const std::string& VirtualDrive::Name() const {
  return impl_->Name();
}
Timing VirtualDrive::TimingMode() const {
  return impl_->TimingMode();
}
void VirtualDrive::UseClock(platform::SimulatedClock* clock) {
  impl_->UseClock(clock);
}
std::vector<uint8_t> VirtualDrive::TrueSector(int64_t lba) const {
  return impl_->TrueSector(lba);
}
std::vector<uint8_t> VirtualDrive::TrueSubchannel(int64_t lba) const {
  return impl_->TrueSubchannel(lba);
}
const std::deque<JournalEntry>& VirtualDrive::Journal() const {
  return impl_->Journal();
}
void VirtualDrive::ClearJournal() {
  impl_->ClearJournal();
}
uint64_t VirtualDrive::JournalTotal() const {
  return impl_->JournalTotal();
}
void VirtualDrive::SetJournalCap(size_t entries) {
  impl_->SetJournalCap(entries);
}
bool VirtualDrive::WriteJournalTo(const std::string& path, std::string& error) {
  return impl_->WriteJournalTo(path, error);
}
void VirtualDrive::SetTiming(Timing mode) {
  impl_->SetTiming(mode);
}

void VirtualDrive::FlushJournal() {
  impl_->FlushJournal();
}
// The reference stays valid only while this drive or one of its handles still holds the
// implementation.
VirtualDriveImpl& VirtualDrive::Impl() {
  return *impl_;
}

namespace {

// Sets text only on success; on failure it sets error, with the path in front.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  if (const std::string notFile = platform::NotARegularFile(path); !notFile.empty()) {
    error = path + ": " + notFile;
    return false;
  }
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
  // On failure file_size returns the largest value, which also exceeds the limit, so ec decides
  // which message is given.
  if (ec || size > kMaxFileBytes) {
    error = path + (ec ? ": cannot read the file" : ": too large for a virtual disc file");
    return false;
  }
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Catches a failed open. An empty file sets the fail state on buffer, not on in, and so succeeds
  // with empty text.
  if (!in && !in.eof()) {
    error = path + ": cannot read the file";
    return false;
  }
  text = buffer.str();
  return true;
}

bool IsCuePath(const std::string& path) {
  std::string ext = platform::Utf8FromPath(platform::PathFromUtf8(path).extension());
  // Goes through unsigned char because tolower is undefined for negative char values, which UTF-8
  // bytes can give.
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext == ".cue";
}

}  // namespace

// The reader borrows files by reference and the drive then takes the pointer over, so files must
// not be null.
LoadResult LoadVirtualDriveWithFiles(const std::string& path, std::shared_ptr<ImageFiles> files) {
  LoadResult result;
  std::string text;
  if (!ReadWholeFile(path, text, result.error)) return result;
  const std::string dir = platform::Utf8FromPath(platform::PathFromUtf8(path).parent_path());
  ModelResult model =
      IsCuePath(path) ? ReadCueImage(text, path, dir, *files) : ReadVirtualDiscJson(text, path, dir, *files);
  if (!model.ok) {
    result.error = model.error;
    return result;
  }
  return VirtualDriveFactory::Make(std::move(model.model), std::move(files));
}

LoadResult LoadVirtualDrive(const std::string& path) {
  return LoadVirtualDriveWithFiles(path, MakeRealImageFiles());
}

LoadResult LoadVirtualDriveFromJson(const std::string& json, const std::string& name,
                                    const std::string& baseDir) {
  auto files = MakeRealImageFiles();
  ModelResult model = ReadVirtualDiscJson(json, name, baseDir, *files);
  if (!model.ok) {
    LoadResult result;
    result.error = model.error;
    return result;
  }
  return VirtualDriveFactory::Make(std::move(model.model), std::move(files));
}

LoadResult LoadVirtualDriveFromCue(const std::string& cueText, const std::string& cuePath,
                                   const std::string& baseDir, std::shared_ptr<ImageFiles> files) {
  ModelResult model = ReadCueImage(cueText, cuePath, baseDir, *files);
  if (!model.ok) {
    LoadResult result;
    result.error = model.error;
    return result;
  }
  return VirtualDriveFactory::Make(std::move(model.model), std::move(files));
}

// Takes the same JSON path as a user's text, so a mistake in the built-in description comes back
// as an ordinary load error.
LoadResult LoadDemoDrive() {
  LoadResult result = LoadVirtualDriveFromJson(DemoDiscJson(), "demo", "");
  return result;
}

}  // namespace kestrune::emu
