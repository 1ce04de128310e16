#pragma once
// The instruments of the songs, synthesized: band-limited single waves for the tuned voices (one
// cycle of 32 bytes sounds near middle C at C-2, 64 bytes an octave lower), decaying tones that
// play once, and noise and swept sines for the drums (made at the rate C-3 plays them).
#include <cstdint>

#include "ModWriter.h"

namespace vx::compose {

// The rate at which a sample sounds at its own pitch when played as C-3.
constexpr double DrumRate = 16574.0;

TSample MakeSquareLead(const char* Name, double Duty);
TSample MakeSawBass(const char* Name);
TSample MakeSoftBass(const char* Name);
// A whole triad in one looped sample, root at the pitch of the other voices, slowly beating.
TSample MakeChordPad(const char* Name, bool Major);
TSample MakeSine(const char* Name);
TSample MakeOrgan(const char* Name);
TSample MakePluck(const char* Name);
TSample MakeBell(const char* Name);
TSample MakeKick(const char* Name);
TSample MakeSnare(const char* Name, uint32_t Seed);
TSample MakeHat(const char* Name, double Decay, double Seconds, uint32_t Seed);

} // namespace vx::compose
