/*
 * Encodes CD audio to FLAC by feeding libFLAC's stream encoder and catching its output in
 * callbacks that write to a platform::OutputFile. Begin builds the metadata and starts the stream,
 * Add turns bytes into samples and passes them on in pieces, and Finish completes the stream; the
 * calls must come in that order. State owns the libFLAC objects and holds the write position the
 * callbacks share, while the file belongs to the caller and must stay valid until Finish returns.
 * Without libFLAC the same interface is built, and its three steps return false.
 */
#include "rip/flac_encoder.hpp"

#if KESTRUNE_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#endif

#include <algorithm>

namespace kestrune::rip {

#if KESTRUNE_HAVE_FLAC

namespace {

constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint64_t kSeekPointSpacing = 10 * kSampleRate;  // a seek point every ten seconds
// Limits the conversion buffer to 4096 * 2 = 8192 samples, however much audio one Add call brings.
constexpr size_t kFramesPerCall = 4096;

}  // namespace

// libFLAC keeps pointers to the metadata blocks while it encodes, so they live here beside the
// encoder until the stream is over.
struct FlacEncoder::State {
  FLAC__StreamEncoder* encoder = nullptr;
  FLAC__StreamMetadata* tags = nullptr;
  FLAC__StreamMetadata* seekTable = nullptr;
  FLAC__StreamMetadata* picture = nullptr;
  platform::OutputFile* file = nullptr;
  uint64_t position = 0;  // where libFLAC writes next (it seeks back to rewrite STREAMINFO)
  std::vector<FLAC__int32> samples;

  ~State() {
    // The encoder goes first because it refers to the blocks deleted after it. A Begin that failed
    // halfway leaves some of these pointers null.
    if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
    if (tags != nullptr) FLAC__metadata_object_delete(tags);
    if (seekTable != nullptr) FLAC__metadata_object_delete(seekTable);
    if (picture != nullptr) FLAC__metadata_object_delete(picture);
  }

  // Appends at the end, or rewrites what lies before it (the blocks libFLAC completes at the end).
  bool WriteAt(std::span<const uint8_t> bytes) {
    const uint64_t size = file->Size();
    // Writing beyond the end would leave a gap, so it is refused.
    if (position > size) return false;
    // Splits the bytes at the end of the file. With 120 bytes in the file, position 100 and 50
    // bytes to write, 20 overwrite and 30 are appended, which leaves position at 150.
    const size_t inside = static_cast<size_t>(std::min<uint64_t>(size - position, bytes.size()));
    if (inside > 0 && !file->WriteAt(position, bytes.first(inside))) return false;
    if (inside < bytes.size() && !file->Write(bytes.subspan(inside))) return false;
    position += bytes.size();
    return true;
  }

  // libFLAC takes plain function pointers, so the callbacks are static and get their State back
  // through the data pointer given to init_stream.
  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                              size_t bytes, uint32_t, uint32_t, void* data) {
    auto* state = static_cast<State*>(data);
    return state->WriteAt(std::span<const uint8_t>(buffer, bytes))
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* state = static_cast<State*>(data);
    // Seeking exactly to the end is allowed; the next write then appends.
    if (offset > state->file->Size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    state->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<State*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

bool FlacAvailable() {
  return true;
}

FlacEncoder::FlacEncoder() = default;
// Defaulted here and not in the header because unique_ptr can delete a State only where the type
// is complete.
FlacEncoder::~FlacEncoder() = default;

bool FlacEncoder::Begin(platform::OutputFile& file, uint64_t totalFrames, const AudioTags& tags,
                        const FlacPicture* picture) {
  // Replacing the State also deletes the libFLAC objects of an earlier stream.
  state_ = std::make_unique<State>();
  state_->file = &file;
  State& s = *state_;
  s.encoder = FLAC__stream_encoder_new();
  s.tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  s.seekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
  if (s.encoder == nullptr || s.tags == nullptr || s.seekTable == nullptr) {
    error_ = "out of memory";
    return false;
  }
  for (const auto& [name, value] : tags) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // The entry is allocated by libFLAC, and the false passed to append_comment hands that memory
    // to the tags block, so it is not freed here. A name that is illegal in a Vorbis comment fails
    // the whole Begin.
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                        value.c_str()) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(s.tags, entry, false)) {
      error_ = "the tag " + name + " cannot be stored";
      return false;
    }
  }
  // The table starts as a template of sample numbers that libFLAC fills in while encoding. A track
  // of 7938000 frames gets 18 points, 441000 apart. With a total of 0 no points can be placed, and
  // the block is left out below.
  if (totalFrames > 0 && (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                              s.seekTable, kSeekPointSpacing, totalFrames) ||
                          !FLAC__metadata_object_seektable_template_sort(s.seekTable, true))) {
    error_ = "out of memory";
    return false;
  }
  std::vector<FLAC__StreamMetadata*> blocks = {s.tags};
  if (picture != nullptr) {
    s.picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    std::string mime = picture->mimeType;
    const char* legal = nullptr;
    // The length field of a FLAC metadata block has 24 bits, so the picture data may take at most
    // 16777216 - 64 = 16777152 bytes, which keeps room for the block's other fields. The check
    // also comes before the size is narrowed to 32 bits.
    if (s.picture == nullptr || picture->data.size() > (1u << 24) - 64 ||
        !FLAC__metadata_object_picture_set_mime_type(s.picture, mime.data(), true) ||
        !FLAC__metadata_object_picture_set_data(s.picture, const_cast<FLAC__byte*>(picture->data.data()),
                                                static_cast<FLAC__uint32>(picture->data.size()), true)) {
      error_ = "the cover cannot be stored";
      return false;
    }
    s.picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    s.picture->data.picture.width = picture->width;
    s.picture->data.picture.height = picture->height;
    s.picture->data.picture.depth = picture->depth;
    if (!FLAC__metadata_object_picture_is_legal(s.picture, &legal)) {
      error_ = std::string("the cover cannot be stored: ") + (legal != nullptr ? legal : "");
      return false;
    }
    blocks.push_back(s.picture);
  }
  if (totalFrames > 0) blocks.push_back(s.seekTable);
  // libFLAC accepts settings only before the stream is initialised. The chain stops at the first
  // one refused.
  const bool set =
      FLAC__stream_encoder_set_verify(s.encoder, true) &&
      FLAC__stream_encoder_set_compression_level(s.encoder, kFlacCompressionLevel) &&
      FLAC__stream_encoder_set_channels(s.encoder, kChannels) &&
      FLAC__stream_encoder_set_bits_per_sample(s.encoder, kBitsPerSample) &&
      FLAC__stream_encoder_set_sample_rate(s.encoder, kSampleRate) &&
      FLAC__stream_encoder_set_total_samples_estimate(s.encoder, totalFrames) &&
      FLAC__stream_encoder_set_metadata(s.encoder, blocks.data(), static_cast<unsigned>(blocks.size()));
  if (!set) {
    error_ = "the encoder refused its settings";
    return false;
  }
  // With Seek and Tell given, libFLAC can return to the start and complete its metadata. The
  // address of s stays valid because State lives on the heap behind state_.
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(s.encoder, State::Write, State::Seek, State::Tell, nullptr, &s);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    error_ = std::string("the encoder did not start: ") + FLAC__StreamEncoderInitStatusString[init];
    return false;
  }
  return true;
}

bool FlacEncoder::Add(std::span<const uint8_t> audio) {
  if (!state_ || state_->encoder == nullptr) return false;
  State& s = *state_;
  // A stereo frame takes four bytes; up to three bytes left over at the end of the span are not
  // encoded.
  const size_t frames = audio.size() / 4;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kFramesPerCall, frames - done);
    s.samples.resize(n * kChannels);
    for (size_t i = 0; i < n * kChannels; ++i) {
      const size_t at = (done * kChannels + i) * 2;
      // Goes through 16 bits so that the sign survives the widening to 32: the bytes 0x34 0xFF
      // give 0xFF34, which is -204 and not 65332.
      s.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(audio[at] | (audio[at + 1] << 8)));
    }
    // In verify mode a mismatch between decoded and original audio also shows up as a failure
    // here.
    if (!FLAC__stream_encoder_process_interleaved(s.encoder, s.samples.data(), static_cast<uint32_t>(n))) {
      error_ = FLAC__stream_encoder_get_resolved_state_string(s.encoder);
      return false;
    }
    done += n;
  }
  return true;
}

bool FlacEncoder::Finish() {
  if (!state_ || state_->encoder == nullptr) return false;
  // Encodes what libFLAC still holds back and then rewrites the metadata through Seek and Write.
  // The file itself is not closed here.
  if (!FLAC__stream_encoder_finish(state_->encoder)) {
    error_ = FLAC__stream_encoder_get_resolved_state_string(state_->encoder);
    return false;
  }
  return true;
}

#else  // built without libFLAC

// Empty, but needed so that the unique_ptr member has a complete type to delete.
struct FlacEncoder::State {};

bool FlacAvailable() {
  return false;
}

FlacEncoder::FlacEncoder() = default;
FlacEncoder::~FlacEncoder() = default;

bool FlacEncoder::Begin(platform::OutputFile&, uint64_t, const AudioTags&, const FlacPicture*) {
  // Add and Finish leave this text in place, so Error() still gives the reason after them.
  error_ = "FLAC is not available in this build";
  return false;
}
bool FlacEncoder::Add(std::span<const uint8_t>) {
  return false;
}
bool FlacEncoder::Finish() {
  return false;
}

#endif

}  // namespace kestrune::rip
