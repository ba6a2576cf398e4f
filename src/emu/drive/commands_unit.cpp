// The drive's unit commands: readiness, sense, loading and eject, medium removal, read speed.
#include "emu/drive/virtual_drive_impl.hpp"

namespace kestrune::emu {

namespace {
constexpr uint64_t kSpeedChangeNs = 50'000'000;  // the spindle settles on a new speed
constexpr uint64_t kLoadNs = 1'500'000'000;      // closing the tray and spinning up
}  // namespace

void VirtualDriveImpl::TestUnitReady(Command& c) {
  if (pollsUntilInsert_ > 0) {
    // The disc of a drive that is waiting for one is inserted after this many polls.
    if (--pollsUntilInsert_ == 0) {
      discExists_ = true;
      discLoaded_ = true;
      unitAttention_ = true;
    }
    c.Fail(mmc::SenseKey::NotReady, mmc::asc::kMediumNotPresent);
    return;
  }
  if (unitAttention_) {
    unitAttention_ = false;
    c.Fail(mmc::SenseKey::UnitAttention, mmc::asc::kMediumChanged);
    return;
  }
  if (!discLoaded_) c.Fail(mmc::SenseKey::NotReady, mmc::asc::kMediumNotPresent);
}

void VirtualDriveImpl::RequestSense(Command& c) {
  // Sense is returned with every CHECK CONDITION already (autosense), so this reports the
  // drive's present state.
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;
  s[7] = 10;
  if (unitAttention_) {
    unitAttention_ = false;
    s[2] = static_cast<uint8_t>(mmc::SenseKey::UnitAttention);
    s[12] = mmc::asc::kMediumChanged.asc;
    s[13] = mmc::asc::kMediumChanged.ascq;
  } else if (!discLoaded_) {
    s[2] = static_cast<uint8_t>(mmc::SenseKey::NotReady);
    s[12] = mmc::asc::kMediumNotPresent.asc;
    s[13] = mmc::asc::kMediumNotPresent.ascq;
  }
  c.data = std::move(s);
  c.Allocate(c.cdb[4]);
}

void VirtualDriveImpl::StartStopUnit(Command& c) {
  const bool loadEject = (c.cdb[4] & 0x02) != 0;
  const bool start = (c.cdb[4] & 0x01) != 0;
  if (!loadEject) return;  // spin up or down: nothing to model
  if (!start) {
    if (removalPrevented_) {
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kMediumRemovalPrevented);
      return;
    }
    discLoaded_ = false;
    cache_.Clear();
    // A user who waits for the program puts the disc back once it asks for one.
    if (discExists_ && model_.events.reloadAfterEjectPolls > 0)
      pollsUntilInsert_ = model_.events.reloadAfterEjectPolls;
    return;
  }
  if (discExists_ && !discLoaded_) {
    discLoaded_ = true;
    unitAttention_ = true;  // the next command learns that the medium changed
    c.durationNs += kLoadNs;
  }
}

void VirtualDriveImpl::PreventAllow(Command& c) {
  removalPrevented_ = (c.cdb[4] & 0x01) != 0;
}

void VirtualDriveImpl::SetCdSpeed(Command& c) {
  const uint32_t requested = GetBe16(c.cdb, 2);
  c.entry.requestedKBs = requested;
  const DriveProfile& p = model_.drive;
  uint32_t chosen = currentSpeedX_;  // a drive that ignores the request stays at its maximum
  if (p.honoursSpeed) {
    // The highest listed speed not above the request; the lowest when the request is below all.
    const auto& list = p.readSpeeds;
    chosen = list.empty() ? p.maxReadSpeed : list.front();
    for (uint32_t x : list) {
      if (x * kKBPerX <= requested) chosen = x;
    }
  }
  if (chosen != currentSpeedX_) c.durationNs += kSpeedChangeNs;
  currentSpeedX_ = chosen;
  c.entry.speedKBs = CurrentSpeedKBs();
}

}  // namespace kestrune::emu
