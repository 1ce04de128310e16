/*
 * Builds a tracker module from a song plan. Synthesized samples fill fixed slots, and each plan
 * section becomes one pattern, played once in order. Within a pattern, channel 0 carries the bass,
 * 1 the drums, 2 the harmony and 3 the lead. Lead melodies are themes, either given by the plan or
 * grown once per theme index from a random generator seeded by the plan. Themes are cached, and
 * each reuse receives a growing variation number. All pitch work happens in scale degrees relative
 * to the section's key, which Write sets before the section's parts are placed.
 */
#include "Composer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "Synth.h"
#include "support/Random.h"

namespace vx::compose {

namespace {

// PutBass and PutHarmony index Section.Chords by bar, so it must hold at least Bars entries.
constexpr int BarSteps = 16;
constexpr int Bars = Rows / BarSteps;
// Every drum hit uses this one note; the sample alone chooses the sound.
constexpr int DrumNote = 24; // C-3: the drums' own pitch

// Outside the three octaves a line folds back by an octave rather than flattening.
int FoldNote(int Note) {
  while (Note > HighestNote)
    Note -= 12;
  while (Note < LowestNote)
    Note += 12;
  return Note;
}

// Rounds towards minus infinity for positive b: FloorDiv(-1, 7) is -1 and FloorDiv(-8, 7) is -2,
// where plain division would give 0 and -1.
int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
// Mod7(-1) is 6, so negative degrees index Plan.Scale correctly, and Semitones(-1) becomes -12 +
// Scale[6].
int Mod7(int d) {
  return ((d % 7) + 7) % 7;
}

// Holds the state shared across one song's writing: the seeded generator, the theme cache, and the
// per-theme use counts.
class TSongWriter {
public:
  explicit TSongWriter(const TSongPlan& Plan) : Plan(Plan), Rng(Plan.Seed) {}
  TModule Write();

private:
  // Semitones of a scale degree above the tonic (any octave).
  int Semitones(int Degree) const { return 12 * FloorDiv(Degree, 7) + Plan.Scale[Mod7(Degree)]; }
  // Degrees 0, 2 and 4 above the chord's root, wrapping at the octave; with Chord 4, Degree 1
  // gives Mod7(-3) = 4 and so counts as a chord tone.
  bool IsChordTone(int Degree, int Chord) const {
    const int d = Mod7(Degree - Chord);
    return d == 0 || d == 2 || d == 4;
  }
  int NearestChordTone(int Degree, int Chord, int Direction) const;
  int Reflect(int Degree) const;
  // A third spanning 4 semitones on the plan's scale marks the chord as major; otherwise the minor
  // pad is used.
  bool ChordIsMajor(int Chord) const { return (Semitones(Chord + 2) - Semitones(Chord)) == 4; }
  int ChordRootNote(int Chord, int Low) const;

  std::vector<TEvent> GrowBar(const std::string& Rhythm, int Bar, int Chord, int Start, int Spread);
  std::vector<TEvent> Cadence(int Bar, int From);
  TTheme GrowTheme(const std::array<int, 4>& Chords, int Index);
  TTheme Vary(const TTheme& Theme, const std::array<int, 4>& Chords, int Variation);
  const TTheme& ThemeFor(const TSection& Section);

  void PutLead(TPattern& P, const TTheme& Theme, uint8_t Sample);
  void PutDrums(TPattern& P, const TSection& Section, int Index);
  void PutBass(TPattern& P, const TSection& Section);
  void PutHarmony(TPattern& P, const TSection& Section);
  static void SetEffect(TCell& C, uint8_t Effect, uint8_t Param) {
    C.Effect = Effect;
    C.Param = Param;
  }

  const TSongPlan& Plan;
  // Every random choice draws from this generator in call order, so the song depends on the order
  // in which themes are first grown and varied.
  TRandom Rng;
  // Themes caches themes by index; ThemeUses counts how often each index has been placed, which
  // becomes the variation number.
  std::map<int, TTheme> Themes;
  std::map<int, int> ThemeUses;
  // Write sets this for each section before any Put call; ChordRootNote and PutLead read it.
  int Key = 0; // the tonic of the section being written
};

// Searches outward up to 3 degrees, trying the Direction side first at each distance and skipping
// candidates outside LeadLow..LeadHigh. For example, Degree 3 with Chord 0 and Direction 1 finds 4
// at distance 1. If nothing fits, Degree is returned unchanged.
int TSongWriter::NearestChordTone(int Degree, int Chord, int Direction) const {
  for (int Distance = 0; Distance < 4; ++Distance) {
    const int First = Direction >= 0 ? Degree + Distance : Degree - Distance;
    const int Second = Direction >= 0 ? Degree - Distance : Degree + Distance;
    if (IsChordTone(First, Chord) && First >= Plan.LeadLow && First <= Plan.LeadHigh)
      return First;
    if (IsChordTone(Second, Chord) && Second >= Plan.LeadLow && Second <= Plan.LeadHigh)
      return Second;
  }
  return Degree;
}

// Mirrors an overshoot back into the range just once; with LeadLow 0, Degree -2 becomes 2.
int TSongWriter::Reflect(int Degree) const {
  if (Degree < Plan.LeadLow)
    return Plan.LeadLow + (Plan.LeadLow - Degree);
  if (Degree > Plan.LeadHigh)
    return Plan.LeadHigh - (Degree - Plan.LeadHigh);
  return Degree;
}

// The chord's root in the octave starting at Low.
int TSongWriter::ChordRootNote(int Chord, int Low) const {
  // Wraps the root into Low..Low+11; a note of 17 with Low 5 becomes 5.
  int Note = Key + Semitones(Chord);
  while (Note < Low)
    Note += 12;
  while (Note >= Low + 12)
    Note -= 12;
  return Note;
}

// One bar of melody on Rhythm: strong beats land on chord tones, the rest moves by step or leap.
std::vector<TEvent> TSongWriter::GrowBar(const std::string& Rhythm, int Bar, int Chord, int Start,
                                         int Spread) {
  std::vector<TEvent> Out;
  // The start snaps to a chord tone with Direction 0, which counts as upward first.
  int Degree = NearestChordTone(Start, Chord, 0);
  int Direction = Rng.RandInt(2) ? 1 : -1;
  for (int s = 0; s < BarSteps && s < static_cast<int>(Rhythm.size()); ++s) {
    if (Rhythm[static_cast<size_t>(s)] != 'x')
      continue;
    int Length = 1;
    // Length counts the '-' steps that follow within the bar, so "x--." gives a note 3 steps long.
    while (s + Length < BarSteps && s + Length < static_cast<int>(Rhythm.size()) &&
           Rhythm[static_cast<size_t>(s + Length)] == '-')
      ++Length;
    // The first onset keeps the snapped start; each later onset may reverse direction and then
    // moves.
    if (!Out.empty()) {
      if (Rng.RandInt(4) == 0)
        Direction = -Direction;
      // A leap of 2 + RandInt(2) degrees happens only when RandInt(Spread + 2) returns 0;
      // otherwise the note moves by a step of 1 + RandInt(2).
      const int Move = 1 + (Rng.RandInt(Spread + 2) == 0 ? 1 + Rng.RandInt(2) : Rng.RandInt(2));
      Degree = Reflect(Degree + Direction * Move);
      // Onsets on steps 0, 4, 8 and 12 snap to a chord tone, searching in the current direction
      // first.
      if (s % 4 == 0)
        Degree = NearestChordTone(Degree, Chord, Direction);
    }
    // Steps are absolute within the pattern: bar 1, step 4 is step 20.
    Out.push_back({Bar * BarSteps + s, Length, Degree});
  }
  return Out;
}

// The last bar runs by step into the tonic, which it holds.
std::vector<TEvent> TSongWriter::Cadence(int Bar, int From) {
  std::vector<int> Onsets;
  for (int s = 0; s < BarSteps && s < static_cast<int>(Plan.Cadence.size()); ++s)
    if (Plan.Cadence[static_cast<size_t>(s)] == 'x')
      Onsets.push_back(s);
  // The line aims at the tonic 0 when From is no farther from 0 than from 7 and the range reaches
  // 0; otherwise it aims at 7. From 5 aims at 7, because |5| > |-2|.
  const int Target = std::abs(From) <= std::abs(From - 7) && Plan.LeadLow <= 0 ? 0 : 7;
  const int Run = static_cast<int>(Onsets.size()) - 1;
  // Direction 1 approaches from above, so with three onsets and Target 0 the degrees are 2, 1, 0;
  // Direction -1 gives -2, -1, 0, each reflected into range.
  const int Direction = From >= Target && Target + Run <= Plan.LeadHigh ? 1 : -1;
  std::vector<TEvent> Out;
  for (size_t i = 0; i < Onsets.size(); ++i) {
    const int Left = Run - static_cast<int>(i);
    // Each note lasts until the next onset, and the last one holds to the bar's end. With no
    // onsets, Run is -1 and the result is empty.
    const int Next = i + 1 < Onsets.size() ? Onsets[i + 1] : BarSteps;
    Out.push_back({Bar * BarSteps + Onsets[i], Next - Onsets[i], Reflect(Target + Direction * Left)});
  }
  return Out;
}

// A statement (bar 0), its answer (bar 1), the statement again on the third chord, a cadence.
TTheme TSongWriter::GrowTheme(const std::array<int, 4>& Chords, int Index) {
  const auto& R = Plan.Rhythms;
  // Rhythms are taken in pairs by theme index, wrapping: theme 1 uses R[2] and R[3].
  const std::string& Call = R[static_cast<size_t>((2 * Index) % R.size())];
  const std::string& Answer = R[static_cast<size_t>((2 * Index + 1) % R.size())];
  const int Middle = (Plan.LeadLow + Plan.LeadHigh) / 2;
  // The statement starts within one degree of the range's middle.
  TTheme Theme = GrowBar(Call, 0, Chords[0], Middle + Rng.RandInt(3) - 1, 1);
  const int Last = Theme.empty() ? Middle : Theme.back().Degree;
  auto Bar1 = GrowBar(Answer, 1, Chords[1], Last, 2);
  Theme.insert(Theme.end(), Bar1.begin(), Bar1.end());
  // The statement sequenced onto the third chord keeps its shape.
  const int Shift =
      NearestChordTone(Theme.front().Degree + (Chords[2] - Chords[0]), Chords[2], 0) - Theme.front().Degree;
  // The loop stops at the first event in bar 1 or later; this relies on bar-0 events coming first.
  // The copies pushed during the loop have steps of 32 or more and cannot restart it.
  for (size_t i = 0; i < Theme.size() && Theme[i].Step < BarSteps; ++i) {
    TEvent E = Theme[i];
    E.Step += 2 * BarSteps;
    E.Degree = Reflect(E.Degree + Shift);
    Theme.push_back(E);
  }
  // The cadence starts from the last event pushed, which is the end of the bar-2 copy.
  auto Close = Cadence(3, Theme.back().Degree);
  Theme.insert(Theme.end(), Close.begin(), Close.end());
  std::sort(Theme.begin(), Theme.end(), [](const TEvent& a, const TEvent& b) { return a.Step < b.Step; });
  return Theme;
}

// Later statements keep the call and change the answer; the third one ornaments long notes.
TTheme TSongWriter::Vary(const TTheme& Theme, const std::array<int, 4>& Chords, int Variation) {
  if (Variation == 0)
    return Theme;
  TTheme Out;
  // Keeps bar 0 and bars 2 and 3; only the answer in bar 1 changes.
  for (const TEvent& E : Theme)
    if (E.Step < BarSteps || E.Step >= 2 * BarSteps)
      Out.push_back(E);
  // Odd variations regrow the answer using rhythm Variation % size, starting two degrees above the
  // first note; even ones keep the original answer.
  if (Variation % 2 == 1 && !Plan.Rhythms.empty()) {
    const int Last = Out.empty() ? Plan.LeadLow : Out.front().Degree;
    auto Bar1 = GrowBar(Plan.Rhythms[static_cast<size_t>(Variation) % Plan.Rhythms.size()], 1, Chords[1],
                        Last + 2, 2);
    Out.insert(Out.end(), Bar1.begin(), Bar1.end());
  } else {
    for (const TEvent& E : Theme)
      if (E.Step >= BarSteps && E.Step < 2 * BarSteps)
        Out.push_back(E);
  }
  // For example, a note at step 8 lasting 4 steps on degree 2 becomes a 1-step degree 3 followed
  // by a 3-step degree 2 at step 9.
  if (Variation >= 2) {
    TTheme Ornamented;
    for (const TEvent& E : Out) {
      if (E.Length >= 4 && E.Shift == 0 && E.Effect == 0) {
        // A quick upper neighbour before the held note.
        Ornamented.push_back({E.Step, 1, Reflect(E.Degree + 1)});
        Ornamented.push_back({E.Step + 1, E.Length - 1, E.Degree});
      } else {
        Ornamented.push_back(E);
      }
    }
    Out = Ornamented;
  }
  std::sort(Out.begin(), Out.end(), [](const TEvent& a, const TEvent& b) { return a.Step < b.Step; });
  return Out;
}

// The theme is cached on first use, so later sections sharing its index reuse it even if their
// chords differ. References into the std::map stay valid across later inserts.
const TTheme& TSongWriter::ThemeFor(const TSection& Section) {
  auto Found = Themes.find(Section.Theme);
  if (Found != Themes.end())
    return Found->second;
  // Plan.Themes supplies themes by index; indices past its end are grown from this section's
  // chords.
  TTheme Theme = Section.Theme < static_cast<int>(Plan.Themes.size())
                     ? Plan.Themes[static_cast<size_t>(Section.Theme)]
                     : GrowTheme(Section.Chords, Section.Theme);
  return Themes.emplace(Section.Theme, std::move(Theme)).first->second;
}

void TSongWriter::PutLead(TPattern& P, const TTheme& Theme, uint8_t Sample) {
  // Bell and pluck are left to decay, so they receive neither vibrato nor the cut at a rest.
  const bool Sustains = Sample != Bell && Sample != Pluck;
  // A line that would run off the top moves down an octave whole, keeping its shape.
  int Base = Plan.LeadBase + Key, Top = LowestNote, Bottom = HighestNote;
  for (const TEvent& E : Theme) {
    Top = std::max(Top, Base + Semitones(E.Degree) + E.Shift);
    Bottom = std::min(Bottom, Base + Semitones(E.Degree) + E.Shift);
  }
  // The line moves down only if its lowest note still fits after dropping an octave; otherwise
  // notes fold one by one.
  if (Top > HighestNote && Bottom - 12 >= LowestNote)
    Base -= 12;
  for (const TEvent& E : Theme) {
    if (E.Step < 0 || E.Step >= Rows)
      continue;
    const int Note = FoldNote(Base + Semitones(E.Degree) + E.Shift);
    TCell& C = P.Cells[static_cast<size_t>(E.Step)][3];
    C.Sample = Sample;
    C.Note = static_cast<int8_t>(Note);
    if (E.Effect != 0 || E.Param != 0)
      SetEffect(C, E.Effect, E.Param);
    else
      SetEffect(C, EffectVolume, Plan.LeadVolume);
    const int End = std::min(Rows, E.Step + E.Length);
    // Held notes sing with vibrato; a rest after a note silences the looping voice.
    for (int r = E.Step + 3; Sustains && E.Length >= 6 && r < End; ++r)
      if (!P.Cells[static_cast<size_t>(r)][3].HasEffect())
        SetEffect(P.Cells[static_cast<size_t>(r)][3], EffectVibrato,
                  E.Effect == EffectVibrato ? E.Param : 0x43);
    // The cut goes only on an empty row, so a following note is never overwritten.
    if (Sustains && End < Rows && P.Cells[static_cast<size_t>(End)][3].Empty())
      SetEffect(P.Cells[static_cast<size_t>(End)][3], EffectVolume, 0);
  }
}

// One bar of each style, even bars then odd bars, in the order of the style's enumeration.
// K kick, S snare, h closed hat, o open hat.
constexpr const char* DrumBars[][2] = {
    {"................", "................"}, {"..h...h...h...h.", "..h...h...h.h.h."},
    {"K.....h.S.....h.", "K.....h.S.....hh"}, {"K.h.S.h.K.h.S.h.", "K.h.S.h.K.KhS.ho"},
    {"K.hoK.hoK.hoK.hS", "K.hoK.hSK.hoK.hS"}, {"K..hS.hK..hS.h.h", "K..hS.hK.KhS.hSh"},
    {"K.h.S.h.K.h.S.h.", "K.h.S.h.K.h.S.SS"}, {"K.hhS.hhK.hhS.hh", "K.hhS.hhK.hhS.SS"}};

const char* DrumBar(TDrums Style, int Bar) {
  // The style's enumerator value picks the row and the bar's parity picks the column, so the table
  // must keep the enumeration's order.
  return DrumBars[static_cast<int>(Style)][Bar % 2];
}

void TSongWriter::PutDrums(TPattern& P, const TSection& Section, int Index) {
  if (Section.Drums == TDrums::None)
    return;
  for (int Bar = 0; Bar < Bars; ++Bar) {
    const bool Fill = Section.Fill && Bar == Bars - 1;
    // The fill alternates between two lines with the section index.
    const char* Line =
        Fill ? (Index % 2 ? "K.S.S.KSS.SSSSSS" : "K.h.S.SSK.SSSSSS") : DrumBar(Section.Drums, Bar);
    for (int s = 0; s < BarSteps; ++s) {
      TCell& C = P.Cells[static_cast<size_t>(Bar * BarSteps + s)][1];
      const char Hit = Line[s];
      if (Hit == '.')
        continue;
      C.Note = DrumNote;
      C.Sample = Hit == 'K' ? Kick : Hit == 'S' ? Snare : Hit == 'o' ? HatOpen : HatClosed;
      // Hats lean on the off-beats; a fill swells towards the next pattern.
      if (Hit == 'h')
        SetEffect(C, EffectVolume, s % 4 == 2 ? 0x22 : 0x16);
      if (Fill && Hit == 'S')
        SetEffect(C, EffectVolume, static_cast<uint8_t>(0x20 + 2 * s));
    }
  }
}

// R root, 5 fifth, O root an octave up, - held, . rest; same layout as the drums.
constexpr const char* BassBars[][2] = {
    {"................", "................"}, {"R-----------5---", "R-----------5---"},
    {"R.R.R.R.R.R.R.R.", "R.R.R.R.R.R.O.R."}, {"R..R..5.R..R..5.", "R..R..5.R..R.O5."},
    {"R---....5---....", "R---....5---...."}, {"R..R.O.R..R.R.O.", "R..R.O.R..R.R5.O"},
    {"R.RRR.RRR.RRO.RR", "R.RRR.RRR.RRO.RR"}};

const char* BassBar(TBass Style, int Bar) {
  return BassBars[static_cast<int>(Style)][Bar % 2];
}

void TSongWriter::PutBass(TPattern& P, const TSection& Section) {
  if (Section.Bass == TBass::None)
    return;
  const uint8_t Sample = Section.Bass == TBass::Whole || Section.Bass == TBass::OomPah ? SoftBass : SawBass;
  for (int Bar = 0; Bar < Bars; ++Bar) {
    const int Chord = Section.Chords[static_cast<size_t>(Bar)];
    const int Root = ChordRootNote(Chord, 5);
    // The fifth spans whatever the scale gives from Chord to Chord + 4, so it may be more or less
    // than 7 semitones.
    const int Fifth = Root + Semitones(Chord + 4) - Semitones(Chord);
    const char* Line = BassBar(Section.Bass, Bar);
    for (int s = 0; s < BarSteps; ++s) {
      const char Hit = Line[s];
      if (Hit != 'R' && Hit != '5' && Hit != 'O')
        continue;
      TCell& C = P.Cells[static_cast<size_t>(Bar * BarSteps + s)][0];
      C.Sample = Sample;
      C.Note = static_cast<int8_t>(FoldNote(Hit == 'R' ? Root : Hit == '5' ? Fifth : Root + 12));
      int Length = 1;
      while (s + Length < BarSteps && Line[s + Length] == '-')
        ++Length;
      // Short notes are cut after a few ticks, which is what makes the bass drive; held ones
      // stop where the line rests.
      if (Length == 1)
        SetEffect(C, EffectExtended, static_cast<uint8_t>(0xC0 | std::min(Plan.Speed - 1, 4)));
      else if (s + Length < BarSteps && Line[s + Length] == '.')
        SetEffect(P.Cells[static_cast<size_t>(Bar * BarSteps + s + Length)][0], EffectVolume, 0);
    }
  }
}

void TSongWriter::PutHarmony(TPattern& P, const TSection& Section) {
  if (Section.Harmony == THarmony::None)
    return;
  for (int Bar = 0; Bar < Bars; ++Bar) {
    const int Chord = Section.Chords[static_cast<size_t>(Bar)];
    // Harmony roots sit in the octave starting at 7, above the bass roots at 5.
    const int Root = ChordRootNote(Chord, 7);
    const uint8_t Pad = ChordIsMajor(Chord) ? PadMajor : PadMinor;
    auto Put = [&](int s, int Note, uint8_t Sample, uint8_t Volume, uint8_t Effect = EffectVolume,
                   int Param = -1) {
      TCell& C = P.Cells[static_cast<size_t>(Bar * BarSteps + s)][2];
      C.Note = static_cast<int8_t>(FoldNote(Note));
      C.Sample = Sample;
      SetEffect(C, Effect, static_cast<uint8_t>(Param < 0 ? Volume : Param));
    };
    switch (Section.Harmony) {
    case THarmony::Pad:
      Put(0, Root, Pad, Plan.HarmonyVolume);
      break;
    case THarmony::OffbeatPad:
      Put(0, Root, Pad, Plan.HarmonyVolume);
      // The offbeat hit plays at three quarters volume: 40 becomes 30.
      Put(8, Root, Pad, static_cast<uint8_t>(Plan.HarmonyVolume * 3 / 4));
      break;
    case THarmony::Stabs:
      // Stabs land on steps 2, 6, 10 and 14; the 0xC3 parameter replaces the volume.
      for (int s = 2; s < BarSteps; s += 4)
        Put(s, Root, Pad, 0, EffectExtended, 0xC3);
      break;
    case THarmony::Arp:
    case THarmony::ArpFast: {
      // Chord degrees go up and back down; Step 2 plays 8 notes a bar and Step 1 plays 16.
      const int Tones[] = {0, 2, 4, 7, 4, 2};
      const int Step = Section.Harmony == THarmony::ArpFast ? 1 : 2;
      for (int s = 0, i = 0; s < BarSteps; s += Step, ++i) {
        const int Degree = Chord + Tones[i % 6];
        // Offsets are taken from the chord root, plus an octave; tone 7 is an octave above the
        // root, so that note sits at Root + 24.
        Put(s, Root + Semitones(Degree) - Semitones(Chord) + 12, Pluck, Plan.ArpVolume);
      }
      break;
    }
    case THarmony::None:
      break;
    }
  }
}

TModule TSongWriter::Write() {
  TModule M;
  M.Title = Plan.Title;
  // Sample constants are 1-based slot numbers, hence the - 1 when indexing the array.
  M.Samples[Kick - 1] = MakeKick("kick");
  // The seed offsets give each noise-based sample its own sound while staying tied to the plan.
  M.Samples[Snare - 1] = MakeSnare("snare", Plan.Seed + 11);
  M.Samples[HatClosed - 1] = MakeHat("hat", 70.0, 0.06, Plan.Seed + 12);
  M.Samples[HatOpen - 1] = MakeHat("open hat", 11.0, 0.3, Plan.Seed + 13);
  M.Samples[SawBass - 1] = MakeSawBass("saw bass");
  M.Samples[SoftBass - 1] = MakeSoftBass("round bass");
  M.Samples[PadMajor - 1] = MakeChordPad("pad major", true);
  M.Samples[PadMinor - 1] = MakeChordPad("pad minor", false);
  M.Samples[SquareLead - 1] = MakeSquareLead("square", 0.5);
  M.Samples[PulseLead - 1] = MakeSquareLead("pulse", 0.25);
  M.Samples[SineLead - 1] = MakeSine("sine");
  M.Samples[OrganLead - 1] = MakeOrgan("organ");
  M.Samples[Pluck - 1] = MakePluck("pluck");
  M.Samples[Bell - 1] = MakeBell("bell");
  M.Samples[SampleSlots - 1].Name = "composed for vormaxa";

  if (Plan.Sections.empty() || Plan.Sections.size() > MaxPatterns)
    throw std::invalid_argument("1 to 64 sections");
  for (size_t i = 0; i < Plan.Sections.size(); ++i) {
    const TSection& S = Plan.Sections[i];
    TPattern P;
    Key = Plan.Tonic + S.Transpose;
    PutDrums(P, S, static_cast<int>(i));
    PutBass(P, S);
    PutHarmony(P, S);
    if (S.Theme >= 0) {
      // The post-increment gives a theme's first placement variation 0.
      const int Variation = ThemeUses[S.Theme]++;
      PutLead(P, Vary(ThemeFor(S), S.Chords, Variation), S.LeadSample);
    }
    M.Patterns.push_back(P);
    // Each pattern plays exactly once, in plan order.
    M.Orders.push_back(static_cast<uint8_t>(i));
  }
  // Speed and tempo ride on the first row, on the channels whose effect is free there.
  auto& First = M.Patterns[0].Cells[0];
  // Pattern 0 is the first order, so speed and tempo are set before any other row plays.
  First[1].Effect = EffectSpeed;
  First[1].Param = static_cast<uint8_t>(Plan.Speed);
  First[0].Effect = EffectSpeed;
  First[0].Param = static_cast<uint8_t>(Plan.Tempo);
  return M;
}

} // namespace

// A fresh writer per call means no themes or use counts carry over from one song to the next.
TModule ComposeSong(const TSongPlan& Plan) {
  return TSongWriter(Plan).Write();
}

double PlanSeconds(const TSongPlan& Plan) {
  // If Rows were 64, then 8 sections at Speed 6 and Tempo 125 would give 8 * 64 * 6 * 2.5 / 125 =
  // 61.44 seconds.
  return static_cast<double>(Plan.Sections.size()) * Rows * Plan.Speed * 2.5 / Plan.Tempo;
}

} // namespace vx::compose
