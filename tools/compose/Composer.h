#pragma once
// Writes the game's songs: a plan of sections (chords, drum, bass, harmony and lead styles) turned
// into ProTracker patterns. Themes are written by hand or grown from a seed, so the same plan always
// gives the same bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ModWriter.h"

namespace vx::compose {

// ProTracker effect numbers the songs use.
constexpr uint8_t EffectSlideDown = 0x2, EffectVibrato = 0x4, EffectVolume = 0xC;
constexpr uint8_t EffectExtended = 0xE, EffectSpeed = 0xF;

// Sample slots shared by every song.
enum TInstrument : uint8_t {
  Kick = 1,
  Snare,
  HatClosed,
  HatOpen,
  SawBass,
  SoftBass,
  PadMajor,
  PadMinor,
  SquareLead,
  PulseLead,
  SineLead,
  OrganLead,
  Pluck,
  Bell
};

// One melody note. Step counts sixteenths from the start of the four-bar pattern; Degree counts
// scale steps from the key's tonic; Shift bends it by semitones for notes outside the scale.
struct TEvent {
  int Step = 0;
  int Length = 1;
  int Degree = 0;
  int Shift = 0;
  uint8_t Effect = 0;
  uint8_t Param = 0;
};
using TTheme = std::vector<TEvent>;

enum class TDrums { None, Hats, Soft, Rock, Four, Break, Circus, Gallop };
enum class TBass { None, Whole, Eighths, RootFifth, OomPah, Funk, Gallop };
enum class THarmony { None, Pad, Stabs, Arp, ArpFast, OffbeatPad };

struct TSection {
  std::array<int, 4> Chords{}; // scale degree of each bar's chord
  TDrums Drums = TDrums::None;
  TBass Bass = TBass::None;
  THarmony Harmony = THarmony::None;
  int Theme = -1; // -1: no lead
  uint8_t LeadSample = SquareLead;
  bool Fill = false; // drum fill in the last bar
  int Transpose = 0; // semitones: a late lift of the key
};

struct TSongPlan {
  std::string FileName;
  std::string Title;
  int Speed = 6;
  int Tempo = 125;
  int Tonic = 0; // semitone of the key, 0 = C
  std::array<int, 7> Scale{};
  uint32_t Seed = 1;
  int LeadBase = 12; // the note the lead's degree 0 sounds as
  int LeadLow = 0, LeadHigh = 11;
  std::vector<std::string> Rhythms; // one bar each: x onset, - held, . rest
  std::string Cadence = "x---x---x-------";
  std::vector<TTheme> Themes; // written by hand; further themes are grown from the seed
  uint8_t LeadVolume = 40, HarmonyVolume = 30, ArpVolume = 34;
  std::vector<TSection> Sections;
};

TModule ComposeSong(const TSongPlan& Plan);
// The five songs of the game, in the order the game loads them.
std::vector<TSongPlan> GameSongs();
// Seconds one pass of the plan lasts (all patterns run their 64 rows).
double PlanSeconds(const TSongPlan& Plan);

} // namespace vx::compose
