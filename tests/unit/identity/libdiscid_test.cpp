// The MusicBrainz and freedb identifiers against Debian's libdiscid (a test-only reference), fed
// each disc as libdiscid reads it from a drive: the tracks up to the last audio track of the first
// session, offsets in frames from 00:00:00 (LBA + 150), and a lead-out 11,400 frames before a
// data session.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "identity_test_support.hpp"

#if defined(KESTRUNE_HAVE_LIBDISCID)
#include <discid/discid.h>
#endif

namespace kestrune::identity {
namespace {

// What libdiscid is handed: first and last track number, the lead-out and each track's offset.
struct LibdiscidInput {
  int first = 0;
  int last = 0;
  int leadOut = 0;
  std::vector<int> offsets;  // tracks first .. last
};

struct Case {
  const char* name;
  disc::DiscToc toc;
  LibdiscidInput input;
  bool hasDataTrack = false;
};

[[maybe_unused]] std::vector<Case> Cases() {  // unused where libdiscid is absent
  std::vector<Case> cases;
  cases.push_back({"first track at LBA 0 (the MusicBrainz documentation's disc)",
                   test::MakeAudioToc({0, 15213, 32164, 46442, 63264, 80339}, 95312),
                   {1, 6, 95462, {150, 15363, 32314, 46592, 63414, 80489}}});

  disc::DiscToc hidden = test::MakeAudioToc({4500, 20000, 41000}, 60000);
  hidden.tracks[0].pregapStart = 0;  // hidden audio from LBA 0 to track 1's INDEX 01
  cases.push_back({"hidden audio before track 1", hidden, {1, 3, 60150, {4650, 20150, 41150}}});

  cases.push_back({"one track", test::MakeAudioToc({0}, 279037), {1, 1, 279187, {150}}});

  std::vector<uint32_t> starts;
  LibdiscidInput ninetyNine{1, 99, 200000 + 150, {}};
  for (uint32_t i = 0; i < 99; ++i) {
    starts.push_back(i * 2000 + (i % 7) * 13);
    ninetyNine.offsets.push_back(static_cast<int>(starts.back()) + 150);
  }
  cases.push_back({"99 tracks", test::MakeAudioToc(starts, 200000), ninetyNine});

  cases.push_back({"a data session (the Enhanced CD example)",
                   test::EnhancedCdExample(),
                   {1,
                    10,
                    281585 - 11400 + 150,
                    {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455}},
                   true});

  cases.push_back({"a data track first (mixed mode)",
                   test::MakeToc({{0, false}, {30000}, {45000}}, 60000),
                   {1, 3, 60150, {150, 30150, 45150}},
                   true});

  cases.push_back({"first track numbered 3",
                   test::MakeToc({{0}, {20000}, {41000}}, 60000, 3),
                   {3, 5, 60150, {150, 20150, 41150}}});
  return cases;
}

TEST(MusicBrainzDiscId, EqualsLibdiscidForTheSameDisc) {
#if !defined(KESTRUNE_HAVE_LIBDISCID)
  GTEST_SKIP() << "libdiscid is not installed";
#else
  for (const Case& c : Cases()) {
    // libdiscid takes 100 slots: [0] the lead-out, [k] track k's offset.
    int offsets[100] = {};
    offsets[0] = c.input.leadOut;
    for (size_t i = 0; i < c.input.offsets.size(); ++i)
      offsets[c.input.first + static_cast<int>(i)] = c.input.offsets[i];
    DiscId* reference = discid_new();
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(discid_put(reference, c.input.first, c.input.last, offsets), 1)
        << c.name << ": " << discid_get_error_msg(reference);

    EXPECT_EQ(MusicBrainzDiscId(MusicBrainzTocOf(c.toc)), discid_get_id(reference)) << c.name;
    if (!c.hasDataTrack && c.input.first == 1) {
      // Over audio tracks alone the freedb identifier is the disc's CDDB ID. (For a disc whose
      // first track number is above 1 libdiscid counts the empty slots below it, giving the
      // highest track number as the count and 0 as the first offset; the CDDB ID counts the
      // tracks the disc has.)
      char cddb[16];
      std::snprintf(cddb, sizeof cddb, "%08x", CddbDiscId(c.toc));
      EXPECT_EQ(std::string(cddb), discid_get_freedb_id(reference)) << c.name;
    }
    discid_free(reference);
  }
#endif
}

}  // namespace
}  // namespace kestrune::identity
