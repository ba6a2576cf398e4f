// Generated audio: silence, tones, noise, a synthesised piece of music, a clipped square wave and
// a constant value. Every sample is computed from integer arithmetic and tables built from basic
// IEEE operations only (no library sin/exp/pow), so a disc sounds the same on every platform and
// any sector can be produced on its own, without generating what lies before it.
#pragma once

#include <cstdint>
#include <span>

#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

// Derives the synthesis parameters (phase increment, amplitude) of a segment from its fields.
void PrepareSegment(AudioSegment& segment);

// Writes the 2352 bytes (588 stereo frames, 16-bit little-endian, left first) of frame `frame`
// of the program, counted from the program's first frame.
void RenderProgramSector(const AudioProgram& program, int64_t frame, std::span<uint8_t, 2352> out);

// The gain of a level in dBFS relative to full scale (32767), rounded to an integer amplitude.
int32_t AmplitudeForDbfs(double levelDb);

}  // namespace kestrune::emu
