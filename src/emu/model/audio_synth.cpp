/*
 * Renders each 2352-byte sector of a program directly from its frame number. RenderProgramSector
 * finds the segment that covers the frame and hands RenderSegment the offset inside it, and the
 * segment's kind then picks the generator. Phases, envelopes and noise seeds all come from the
 * sample position, so nothing carries over between calls; the only shared state is two tables
 * built on first use and constant afterwards. PrepareSegment has to run before a tone, clipped,
 * noise or music segment is rendered, because these read the derived phaseIncrement or amplitude.
 */
#include "emu/model/audio_synth.hpp"

#include <algorithm>
#include <array>

namespace kestrune::emu {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kTableBits = 12;
constexpr int kTableSize = 1 << kTableBits;
constexpr double kPi = 3.14159265358979323846;

// exp(x) from its series with range reduction: only +, *, / on doubles, which IEEE 754 rounds the
// same way everywhere.
double DeterministicExp(double x) {
  int halvings = 0;
  // Halving brings x into [-0.5, 0.5], where the series converges quickly, and each halving is
  // undone below by squaring the sum. For x = -2 that is two halvings to -0.5, then two squarings.
  while (x > 0.5 || x < -0.5) {
    x /= 2.0;
    ++halvings;
  }
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 30; ++n) {
    term = term * x / n;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

double DeterministicSin(double x) {  // x in [0, pi/2]
  double term = x;
  double sum = x;
  for (int n = 1; n < 20; ++n) {
    // Each term comes from the one before it, so no factorial or power is computed: n = 1 divides
    // by 2 * 3 and gives -x^3 / 6.
    term = -term * x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

// One quarter wave is computed and mirrored into the other three, which makes the halves exact
// negatives of each other. With a quarter of 1024 entries, i = 1024 sets the peak at index 1024
// and the trough at 3072.
struct SineTable {
  std::array<int16_t, kTableSize> values{};
  SineTable() {
    const int quarter = kTableSize / 4;
    for (int i = 0; i <= quarter; ++i) {
      const double v = DeterministicSin(kPi / 2.0 * i / quarter);
      const auto q = static_cast<int16_t>(std::min(32767.0, v * 32767.0 + 0.5));
      if (i < quarter) values[static_cast<size_t>(i)] = q;
      values[static_cast<size_t>(2 * quarter - i) % kTableSize] = q;
      // The guard on i = 0 matters: the index would be kTableSize, one past the end.
      if (i > 0) values[static_cast<size_t>(kTableSize - i)] = static_cast<int16_t>(-q);
      if (i < quarter) values[static_cast<size_t>(2 * quarter + i)] = static_cast<int16_t>(-q);
    }
  }
};

const SineTable& Sine() {
  static const SineTable table;
  return table;
}

// A full turn is 2^32, so unsigned overflow wraps the phase correctly. The top 12 bits pick the
// entry without interpolation: phase 0x40000000 gives index 1024, the peak.
inline int32_t SineAt(const SineTable& t, uint32_t phase) {
  return t.values[phase >> (32 - kTableBits)];
}

// Phase increments of the MIDI notes (equal temperament, A4 = 440 Hz).
struct NoteTable {
  std::array<uint32_t, 128> increments{};
  NoteTable() {
    const double ln2 = 0.69314718055994530942;
    for (int m = 0; m < 128; ++m) {
      const double freq = 440.0 * DeterministicExp(ln2 * (m - 69) / 12.0);
      // The increment is the fraction of a turn per sample, scaled to 2^32 and rounded. Note 69
      // has exponent 0, so 440 Hz gives 42852281.
      increments[static_cast<size_t>(m)] = static_cast<uint32_t>(freq * 4294967296.0 / kSampleRate + 0.5);
    }
  }
};

const NoteTable& Notes() {
  static const NoteTable table;
  return table;
}

// Saturates, so a sum beyond 16 bits stays at the limit instead of wrapping to the opposite sign.
inline int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

inline void Store(std::span<uint8_t, 2352> out, int i, int32_t left, int32_t right) {
  const auto l = static_cast<uint16_t>(Clamp16(left));
  const auto r = static_cast<uint16_t>(Clamp16(right));
  out[static_cast<size_t>(4 * i)] = static_cast<uint8_t>(l);
  out[static_cast<size_t>(4 * i + 1)] = static_cast<uint8_t>(l >> 8);
  out[static_cast<size_t>(4 * i + 2)] = static_cast<uint8_t>(r);
  out[static_cast<size_t>(4 * i + 3)] = static_cast<uint8_t>(r >> 8);
}

// ---- music --------------------------------------------------------------------------------------
//
// A piece in a major key: a bass on the chord root every half bar, a two-note pad holding the chord
// for a bar, a melody of eighth notes on chord and scale tones, and a hi-hat tick on every eighth.
// Chords follow one of four progressions, dynamics change per phrase of eight bars. Every voice
// is a sine with a per-note envelope that starts and ends at zero, so note changes never click and
// the voices overlap so that the music never falls silent.

constexpr std::array<int, 7> kMajorScale{0, 2, 4, 5, 7, 9, 11};
// Entries are scale degrees counted from 0, one per bar, so 0, 5, 3, 4 is I, vi, IV, V.
constexpr std::array<std::array<int, 4>, 4> kProgressions{
    {{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4}, {0, 4, 5, 3}}};

// The octave is rounded down for negative degrees too, which keeps step within 0 to 6 as a valid
// index. Degree -2 gives octave -1 and step 5, so the note is root - 12 + 9.
inline int ScaleNote(int root, int degree) {
  const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
  const int step = degree - octave * 7;
  return root + 12 * octave + kMajorScale[static_cast<size_t>(step)];
}

struct MusicPlan {
  int beat = 0;  // samples per beat
  int root = 48;
  int progression = 0;
  uint64_t seed = 0;
};

// Everything about the piece follows from the seed, so each sector can rebuild the same plan.
// Tempo is 96 to 132 bpm and the root 48 to 59. At 100 bpm a beat is 26460 samples, cut to 26456;
// eighths, half bars and bars then start on common sample boundaries.
MusicPlan PlanFor(uint64_t seed) {
  MusicPlan plan;
  const uint64_t h = Mix64(seed, 0x6D75736963ull);
  const int bpm = 96 + static_cast<int>(h % 37);
  plan.beat = kSampleRate * 60 / bpm;
  plan.beat -= plan.beat % 8;  // eighths of whole samples
  plan.root = 48 + static_cast<int>((h >> 8) % 12);
  plan.progression = static_cast<int>((h >> 16) % kProgressions.size());
  plan.seed = seed;
  return plan;
}

// Envelope of a note of length `length` at offset `o`, in Q15 (32768 = full): a short linear attack,
// a decay to 60 %, and a linear release to zero at the note's end.
struct Envelope {
  // The scales are slopes with 16 extra fraction bits, so At needs no division per sample. A
  // length of 12000 gives attack 400, release 1200 and decayEnd 10800. The level 19661 is both the
  // end of the decay and the start of the release, which avoids a step between them.
  int64_t length, attack, release, decayEnd;
  int64_t attackScale, decayScale, releaseScale;
  explicit Envelope(int64_t len) : length(len) {
    attack = std::max<int64_t>(1, std::min<int64_t>(len / 8, 400));
    release = std::max<int64_t>(1, std::min<int64_t>(len / 4, 1200));
    decayEnd = std::max(attack, len - release);
    attackScale = (int64_t{32768} << 16) / attack;
    decayScale = decayEnd > attack ? (int64_t{32768 - 19661} << 16) / (decayEnd - attack) : 0;
    releaseScale = (int64_t{19661} << 16) / release;
  }
  int32_t At(int64_t o) const {
    if (o < attack) return static_cast<int32_t>((o * attackScale) >> 16);
    if (o < decayEnd) return static_cast<int32_t>(32768 - (((o - attack) * decayScale) >> 16));
    return static_cast<int32_t>(((length - o) * releaseScale) >> 16);
  }
};

int ChordDegree(const MusicPlan& plan, int64_t bar) {
  return kProgressions[static_cast<size_t>(plan.progression)][static_cast<size_t>(bar % 4)];
}

int32_t PhraseGain(const MusicPlan& plan, int64_t bar) {  // Q15, 55 % .. 100 %
  const uint64_t h = Mix64(plan.seed, static_cast<uint64_t>(bar / 8) + 0x1000);
  return 18022 + static_cast<int32_t>(h % 14746);
}

// Adds one sine voice to the accumulators over samples [s0, s0 + n) of the program.
template <typename PitchFn>
void AddVoice(const MusicPlan& plan, int64_t s0, int n, int64_t noteLength, int32_t amplitude,
              int32_t panLeft, int32_t panRight, PitchFn pitch, std::array<int32_t, 588>& left,
              std::array<int32_t, 588>& right) {
  const SineTable& sine = Sine();
  const Envelope env(noteLength);
  int i = 0;
  // Each pass covers the part of the sector that lies in one note. With notes of 13228 samples and
  // s0 = 12936, the first run is 292 samples and the next note fills the other 296.
  while (i < n) {
    const int64_t s = s0 + i;
    const int64_t note = s / noteLength;
    int64_t o = s - note * noteLength;
    const int run = static_cast<int>(std::min<int64_t>(n - i, noteLength - o));
    int velocity = 0;
    // pitch also sets velocity, so it must be called before the gain is computed. The clamp keeps
    // the index inside the 128-entry table.
    const int midi = std::clamp(pitch(note, velocity), 0, 127);
    const uint32_t inc = Notes().increments[static_cast<size_t>(midi)];
    // The bar can be taken once per run because the note lengths passed in all divide a bar
    // evenly.
    const int64_t bar = s / (4 * int64_t{plan.beat});
    const int64_t gain = (int64_t{amplitude} * PhraseGain(plan, bar) >> 15) * velocity >> 15;
    // The phase depends only on the offset in the note, so a sector that starts mid-note continues
    // the wave exactly. The cast to 32 bits drops whole turns.
    auto phase = static_cast<uint32_t>(static_cast<uint64_t>(o) * inc);
    for (int k = 0; k < run; ++k, ++o, phase += inc) {
      const int64_t v = (SineAt(sine, phase) * gain >> 15) * env.At(o) >> 15;
      left[static_cast<size_t>(i + k)] += static_cast<int32_t>(v * panLeft >> 15);
      right[static_cast<size_t>(i + k)] += static_cast<int32_t>(v * panRight >> 15);
    }
    i += run;
  }
}

void RenderMusic(const AudioSegment& seg, int64_t s0, std::span<uint8_t, 2352> out) {
  const MusicPlan plan = PlanFor(seg.seed);
  std::array<int32_t, 588> left{};
  std::array<int32_t, 588> right{};
  const int64_t beat = plan.beat;
  const int64_t bar = 4 * beat;
  const int n = kSamplesPerSector;
  // Scale to the segment's level: the voices together peak near full scale at amplitude 32767.
  const int32_t level = seg.amplitude;
  auto scaled = [level](int32_t a) { return static_cast<int32_t>(int64_t{a} * level / 32767); };

  AddVoice(
      plan, s0, n, 2 * beat, scaled(9000), 32768, 32768,
      [&](int64_t note, int& velocity) {
        velocity = 32768;
        return ScaleNote(plan.root, ChordDegree(plan, note / 2)) - 12;
      },
      left, right);
  // The pad's two notes lie two and four scale degrees above the chord root, its third and fifth,
  // and are panned to opposite sides with mirrored gains.
  AddVoice(
      plan, s0, n, bar, scaled(4000), 29000, 16000,
      [&](int64_t note, int& velocity) {
        velocity = 32768;
        return ScaleNote(plan.root + 12, ChordDegree(plan, note) + 2);
      },
      left, right);
  AddVoice(
      plan, s0, n, bar, scaled(4000), 16000, 29000,
      [&](int64_t note, int& velocity) {
        velocity = 32768;
        return ScaleNote(plan.root + 12, ChordDegree(plan, note) + 4);
      },
      left, right);
  AddVoice(
      plan, s0, n, beat / 2, scaled(7000), 26000, 20000,
      [&](int64_t note, int& velocity) {
        // Hashing the note number gives a note the same pitch and velocity in every sector it
        // spans. Velocity runs from 22938 to 32767, about 70 to 100 %.
        const uint64_t h = Mix64(plan.seed, static_cast<uint64_t>(note) + 0x20000);
        velocity = 22938 + static_cast<int>(h % 9830);
        const int chord = ChordDegree(plan, note / 8);
        // A slow contour over the phrase plus a chord or passing tone.
        const int contour = static_cast<int>((note % 32 < 16) ? note % 16 : 16 - note % 16) / 4;
        // One note in four may take any of the seven degrees; the others get 0, 2 or 4.
        const int tone =
            (h >> 20) % 4 == 0 ? static_cast<int>((h >> 24) % 7) : 2 * static_cast<int>((h >> 24) % 3);
        // The contour climbs from 0 to 3 over two bars, then falls from 4 to 0 over the next two.
        // The sum can reach -2, which is why ScaleNote must accept negative degrees.
        return ScaleNote(plan.root + 24, chord + contour + tone - 2);
      },
      left, right);

  // Hi-hat: a burst of noise at every eighth note with a fast linear decay.
  const int64_t eighth = beat / 2;
  const int64_t tick = std::min<int64_t>(2000, eighth);
  const int32_t hatLevel = scaled(2500);
  for (int i = 0; i < n;) {
    const int64_t s = s0 + i;
    const int64_t note = s / eighth;
    const int64_t o = s - note * eighth;
    const int run = static_cast<int>(std::min<int64_t>(n - i, eighth - o));
    if (o < tick) {
      // The noise is seeded from the first sample of the run, so its values depend on where
      // sectors begin; a different split into runs would change the sound.
      uint64_t state = Mix64(plan.seed ^ 0x686174ull, static_cast<uint64_t>(s));
      const int32_t accent = (note % 2 == 0) ? 32768 : 18000;
      const int limit = static_cast<int>(std::min<int64_t>(run, tick - o));
      for (int k = 0; k < limit; ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const auto noise = static_cast<int32_t>(static_cast<int16_t>(state >> 48));
        // Falls linearly from 32768 at the start of the tick; with a tick of 2000, sample 1000
        // gets 16384.
        const int64_t env = (tick - (o + k)) * 32768 / tick;
        const int64_t v = (int64_t{noise} * hatLevel >> 15) * env >> 15;
        const int64_t w = v * accent >> 15;
        left[static_cast<size_t>(i + k)] += static_cast<int32_t>(w * 14000 >> 15);
        right[static_cast<size_t>(i + k)] += static_cast<int32_t>(w * 30000 >> 15);
      }
    }
    i += run;
  }
  // Voices are summed in 32 bits and clamped only here, so the order in which they are added does
  // not affect the result.
  for (int i = 0; i < n; ++i) Store(out, i, left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
}

void RenderSegment(const AudioSegment& seg, int64_t frameInSegment, std::span<uint8_t, 2352> out) {
  const int64_t s0 = frameInSegment * kSamplesPerSector;
  switch (seg.kind) {
    case AudioKind::Silence:
      std::fill(out.begin(), out.end(), uint8_t{0});
      return;
    case AudioKind::Dc:
      for (int i = 0; i < kSamplesPerSector; ++i) Store(out, i, seg.value, seg.value);
      return;
    case AudioKind::Tone: {
      const SineTable& sine = Sine();
      // Multiplying by the sample position gives the same phase, modulo 2^32, as adding the
      // increment once per earlier sample, so the tone joins up across sectors.
      auto phase = static_cast<uint32_t>(static_cast<uint64_t>(s0) * seg.phaseIncrement);
      for (int i = 0; i < kSamplesPerSector; ++i, phase += seg.phaseIncrement) {
        const int32_t v = static_cast<int32_t>(int64_t{SineAt(sine, phase)} * seg.amplitude / 32767);
        Store(out, i, v, v);
      }
      return;
    }
    case AudioKind::Clipped: {
      auto phase = static_cast<uint32_t>(static_cast<uint64_t>(s0) * seg.phaseIncrement);
      for (int i = 0; i < kSamplesPerSector; ++i, phase += seg.phaseIncrement) {
        // The top phase bit marks the second half of the cycle.
        const int32_t v = (phase & 0x80000000u) ? -32768 : 32767;
        Store(out, i, v, v);
      }
      return;
    }
    case AudioKind::Noise: {
      // Setting the low bit keeps the state nonzero; a xorshift generator started at zero would
      // produce only zeros.
      uint64_t state = Mix64(seg.seed, static_cast<uint64_t>(s0)) | 1;
      for (int i = 0; i < kSamplesPerSector; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Left and right use separate 16-bit fields of one state, so a single step serves both
        // channels.
        const auto l = static_cast<int32_t>(static_cast<int16_t>(state >> 48));
        const auto r = static_cast<int32_t>(static_cast<int16_t>(state >> 16));
        Store(out, i, static_cast<int32_t>(int64_t{l} * seg.amplitude / 32768),
              static_cast<int32_t>(int64_t{r} * seg.amplitude / 32768));
      }
      return;
    }
    case AudioKind::Music:
      RenderMusic(seg, s0, out);
      return;
  }
}

}  // namespace

// Levels at or above 0 dB give full scale. For -6 dB the gain is about 0.5012 and the amplitude
// 16422.
int32_t AmplitudeForDbfs(double levelDb) {
  if (levelDb >= 0.0) return 32767;
  const double ln10 = 2.30258509299404568402;
  const double gain = DeterministicExp(levelDb * ln10 / 20.0);
  return static_cast<int32_t>(gain * 32767.0 + 0.5);
}

void PrepareSegment(AudioSegment& segment) {
  // The limit of half the sample rate corresponds to an increment of 2^31, half a turn per sample.
  const double freq = std::clamp(segment.frequency, 0.0, kSampleRate / 2.0);
  segment.phaseIncrement = static_cast<uint32_t>(freq * 4294967296.0 / kSampleRate + 0.5);
  segment.amplitude = AmplitudeForDbfs(segment.levelDb);
}

// A negative length means the segment never ends, and the last segment runs on whatever its
// length. With lengths 100 and 50, frame 120 is frame 20 of the second segment, and so is rendered
// from there. An empty program gives silence.
void RenderProgramSector(const AudioProgram& program, int64_t frame, std::span<uint8_t, 2352> out) {
  int64_t segmentStart = 0;
  for (size_t i = 0; i < program.segments.size(); ++i) {
    const AudioSegment& seg = program.segments[i];
    const bool last = i + 1 == program.segments.size();
    if (last || seg.lengthFrames < 0 || frame < segmentStart + seg.lengthFrames) {
      RenderSegment(seg, frame - segmentStart, out);
      return;
    }
    segmentStart += seg.lengthFrames;
  }
  std::fill(out.begin(), out.end(), uint8_t{0});
}

}  // namespace kestrune::emu
