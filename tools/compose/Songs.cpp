/*
 * Defines the five song plans as data for ComposeSong. MakePlan fills the key, tempo, seed, lead
 * range, bar rhythms and cadence, S builds each four-bar section, and Up lifts a section by a
 * whole tone. Sections play in list order, and a Theme number picks one of the plan's themes. Only
 * Scotty writes its themes by hand, so the other plans rely on what their Seed grows.
 */
#include "Composer.h"

#include <utility>

namespace vx::compose {

namespace {

// Semitone offsets of the seven degrees from the tonic: degree 2 is 4 semitones in Major and 3 in
// Minor.
constexpr std::array<int, 7> Major = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> Minor = {0, 2, 3, 5, 7, 8, 10};

using D = TDrums;
using B = TBass;
using H = THarmony;

// Speed 6 throughout: a row is a sixteenth, and the tempo alone sets the pace.
TSongPlan MakePlan(const char* FileName, const char* Title, int Tempo, int Tonic,
                   const std::array<int, 7>& Scale, uint32_t Seed, std::array<int, 3> Lead,
                   std::vector<std::string> Rhythms, const char* Cadence, uint8_t LeadVolume) {
  TSongPlan P;
  P.FileName = FileName;
  P.Title = Title;
  P.Speed = 6;
  P.Tempo = Tempo;
  P.Tonic = Tonic;
  P.Scale = Scale;
  P.Seed = Seed;
  // Lead holds LeadBase, LeadLow and LeadHigh in that order.
  P.LeadBase = Lead[0];
  P.LeadLow = Lead[1];
  P.LeadHigh = Lead[2];
  P.Rhythms = std::move(Rhythms);
  P.Cadence = Cadence;
  P.LeadVolume = LeadVolume;
  return P;
}

TSection S(std::array<int, 4> Chords, D Drums, B Bass, H Harmony, int Theme = -1, uint8_t Lead = SquareLead,
           bool Fill = false) {
  // The braces follow TSection's field order, so Transpose stays 0 here and only Up changes it. A
  // Theme of -1 leaves the section without a lead, whatever Lead says.
  return TSection{Chords, Drums, Bass, Harmony, Theme, Lead, Fill};
}

// The same section a whole tone up: the last choruses lift the key.
TSection Up(TSection Section) {
  Section.Transpose = 2;
  return Section;
}

// Calm and open, for the title screen and the menus: D major, slow, pads and a singing sine.
TSongPlan TheConf() {
  // Tempo 92 makes this the slowest of the five plans. The first and last sections have no lead.
  TSongPlan P = MakePlan("THECONF.MOD", "the conference", 92, 2, Major, 0x7C0F, {12, 0, 11},
                         {"x-------x---x---", "x---x---x-------", "x-----x-x---x---", "x-------x-x-x---"},
                         "x---x-----------", 38);
  // Each array holds one scale degree per bar: A = {0, 5, 3, 4} runs tonic, sixth, fourth, fifth.
  const std::array<int, 4> A = {0, 5, 3, 4}, Bb = {3, 4, 2, 5}, C = {5, 3, 0, 4};
  P.Sections = {
      S(A, D::None, B::Whole, H::Pad),
      S(A, D::Hats, B::Whole, H::Pad, 0, SineLead),
      S(A, D::Soft, B::Whole, H::OffbeatPad, 0, SineLead),
      S(Bb, D::Soft, B::Whole, H::Pad, 1, OrganLead),
      S(A, D::Soft, B::Whole, H::Arp, 0, Bell),
      S(Bb, D::Soft, B::RootFifth, H::Arp, 1, SineLead),
      S(C, D::Hats, B::Whole, H::Arp, 2, Bell),
      S(A, D::Soft, B::Whole, H::Pad, 0, SineLead),
      S(Bb, D::Soft, B::Whole, H::OffbeatPad, 1, OrganLead),
      S(C, D::Hats, B::Whole, H::Pad, 2, SineLead),
      S(A, D::Hats, B::Whole, H::Arp, 0, Bell),
      S({0, 3, 0, 0}, D::None, B::Whole, H::Pad),
  };
  return P;
}

// A new game starts: E minor, fast, eighth-note bass and a square lead that keeps pushing.
TSongPlan FirstStrike() {
  TSongPlan P = MakePlan("FIRSTSTR.MOD", "first strike", 150, 4, Minor, 0xF125, {12, 0, 11},
                         {"x-x-x.x-x-x.x-x-", "x.xx.x.xx-x-x---", "x-.xx-x-x.x-x-x-", "x---x-x-x-x-x---"},
                         "x-x-x-x-x-------", 36);
  const std::array<int, 4> A = {0, 5, 2, 6}, Bb = {3, 0, 5, 4}, C = {5, 6, 0, 0};
  // Fill is set on every odd-indexed section, so a drum fill closes each eight bars. The last four
  // sections are wrapped in Up, so the final sixteen bars sound two semitones higher.
  P.Sections = {
      S(A, D::Hats, B::Eighths, H::Stabs),
      S(A, D::Rock, B::Eighths, H::Stabs, -1, SquareLead, true),
      S(A, D::Rock, B::Eighths, H::Pad, 0, SquareLead),
      S(A, D::Rock, B::Eighths, H::Stabs, 0, SquareLead, true),
      S(Bb, D::Gallop, B::Gallop, H::Pad, 1, PulseLead),
      S(Bb, D::Gallop, B::Gallop, H::ArpFast, 1, PulseLead, true),
      S(A, D::Rock, B::Eighths, H::ArpFast, 0, SquareLead),
      S(A, D::Rock, B::Eighths, H::Stabs, 0, SquareLead, true),
      S(C, D::Hats, B::RootFifth, H::Pad, 2, Bell),
      S(C, D::Soft, B::RootFifth, H::ArpFast, 2, Bell, true),
      S(Bb, D::Rock, B::Eighths, H::Pad, 1, PulseLead),
      S(Bb, D::Gallop, B::Gallop, H::ArpFast, 1, PulseLead, true),
      Up(S(A, D::Rock, B::Eighths, H::Stabs, 0, SquareLead)),
      Up(S(A, D::Rock, B::Eighths, H::ArpFast, 0, SquareLead, true)),
      Up(S(C, D::Four, B::Eighths, H::Pad, 2, SquareLead)),
      Up(S(C, D::Rock, B::Eighths, H::Stabs, -1, SquareLead, true)),
  };
  return P;
}

// For a hiscore table somebody edited by hand: the playground taunt, a circus bass and a
// trombone that sags chromatically at the end of each line.
TSongPlan Scotty() {
  // LeadBase 24 sits an octave above the other plans' 12, and LeadLow -3 makes room for theme 1's
  // closing degree -3.
  TSongPlan P = MakePlan("SCOTTY.MOD", "nice try, scotty", 125, 0, Major, 0x5C07, {24, -3, 6},
                         {"x.x.x-x.x---x.x.", "x-x-x-x-x.x.x---", "x.x.x.x.x-x-x---", "x-xx-xx-x-------"},
                         "x.x.x.x.x-------", 40);
  // The events below give Step, Length, Degree and, where present, Shift, Effect and Param. {36,
  // 3, 3, 1} is Major[3] + 1 = 6 semitones, the F sharp. Each theme ends exactly at step 64: 44 +
  // 20 for theme 0 and 48 + 16 for theme 1.
  const uint8_t Wobble = 0x58;
  // Sol mi la sol mi, twice, then the sagging G, F sharp, F, E.
  P.Themes = {
      {{0, 2, 4},
       {2, 2, 2},
       {4, 2, 5},
       {6, 2, 4},
       {8, 6, 2},
       {16, 2, 4},
       {18, 2, 2},
       {20, 2, 5},
       {22, 2, 4},
       {24, 2, 2},
       {26, 2, 0},
       {28, 4, 2},
       {32, 3, 4},
       {36, 3, 3, 1},
       {40, 3, 3},
       {44, 20, 2, 0, EffectVibrato, Wobble}},
      {{0, 2, 5},
       {2, 2, 3},
       {4, 2, 6},
       {6, 2, 5},
       {8, 6, 3},
       {16, 2, 4},
       {18, 2, 2},
       {20, 2, 5},
       {22, 2, 4},
       {24, 6, 2},
       {32, 2, 1},
       {34, 2, 1},
       {36, 2, 1, 1},
       {38, 2, 2},
       {40, 4, -1},
       {44, 2, 0},
       {48, 16, -3, 0, EffectSlideDown, 0x01}},
  };
  // Every chord set returns to degree 0 in its fourth bar.
  const std::array<int, 4> A = {0, 3, 4, 0}, Bb = {3, 0, 4, 0}, C = {5, 1, 4, 0};
  P.Sections = {
      S({0, 4, 0, 4}, D::Circus, B::OomPah, H::Stabs),
      S(A, D::Circus, B::OomPah, H::Stabs, 0, SquareLead),
      S(A, D::Circus, B::OomPah, H::Stabs, 0, PulseLead, true),
      S(Bb, D::Circus, B::OomPah, H::Arp, 1, SquareLead),
      S(C, D::Circus, B::OomPah, H::Stabs, 2, PulseLead),
      S(A, D::Circus, B::OomPah, H::Stabs, 0, SquareLead, true),
      S({3, 3, 0, 0}, D::Hats, B::OomPah, H::Arp, -1),
      S(A, D::Circus, B::OomPah, H::Stabs, 0, Bell),
      S(Bb, D::Circus, B::OomPah, H::Arp, 1, OrganLead, true),
      S({0, 4, 0, 0}, D::Circus, B::OomPah, H::Stabs, 0, SquareLead, true),
  };
  return P;
}

// A name went into the table: G major, four on the floor, fanfare rhythms and bells.
TSongPlan Technology() {
  // LeadLow and LeadHigh span -3 to 8 here, against 0 to 11 in TheConf and FirstStrike.
  TSongPlan P = MakePlan("TECHNOLO.MOD", "technology", 135, 7, Major, 0x7EC4, {12, -3, 8},
                         {"x--x--x-x-------", "x.x.x.x-x---x---", "x--x--x-x-x-x---", "x-x-x-x-x-------"},
                         "x--x--x-x-------", 38);
  const std::array<int, 4> A = {0, 4, 5, 3}, Bb = {3, 4, 2, 5}, C = {5, 3, 0, 4};
  // Theme 3 is used only here, in the eleventh section. The last three sections are lifted with
  // Up.
  P.Sections = {
      S(A, D::Four, B::Eighths, H::ArpFast),
      S(A, D::Four, B::Eighths, H::OffbeatPad, 0, SquareLead),
      S(A, D::Four, B::Eighths, H::ArpFast, 0, SquareLead, true),
      S(Bb, D::Four, B::Funk, H::Stabs, 1, PulseLead),
      S(Bb, D::Four, B::Eighths, H::ArpFast, 1, Bell, true),
      S(A, D::Four, B::Eighths, H::OffbeatPad, 0, SquareLead),
      S(C, D::Rock, B::RootFifth, H::Pad, 2, OrganLead),
      S(C, D::Rock, B::RootFifth, H::ArpFast, 2, OrganLead, true),
      S(A, D::Four, B::Eighths, H::Stabs, 0, SquareLead),
      S(Bb, D::Four, B::Eighths, H::ArpFast, 1, PulseLead),
      S(A, D::Hats, B::Whole, H::Pad, 3, Bell),
      Up(S(A, D::Four, B::Eighths, H::ArpFast, 0, SquareLead, true)),
      Up(S({3, 4, 0, 0}, D::Four, B::Eighths, H::OffbeatPad, 1, PulseLead)),
      Up(S({0, 3, 4, 0}, D::Four, B::Eighths, H::Stabs, -1, SquareLead, true)),
  };
  return P;
}

// Background music with a rubbery funk bass: A minor, syncopated, an organ that talks back.
TSongPlan Plastics() {
  // Tonic 9 with Minor puts the key on A. LeadLow -4 is the lowest of the five plans.
  TSongPlan P = MakePlan("PLASTICS.MOD", "plastics", 115, 9, Minor, 0x9145, {12, -4, 6},
                         {"x-.x.x-.x-.x.x--", "x.x.-x.xx-.x----", "..x-x.x.x-x.x-x.", "x-x.x-.x-x.x...."},
                         "x.x.x---x-------", 40);
  const std::array<int, 4> A = {0, 6, 5, 6}, Bb = {3, 4, 0, 0}, C = {5, 2, 6, 0};
  // The first section has no harmony, and the closing section has no Theme.
  P.Sections = {
      S(A, D::Break, B::Funk, H::None),
      S(A, D::Break, B::Funk, H::OffbeatPad, -1, OrganLead, true),
      S(A, D::Break, B::Funk, H::Stabs, 0, OrganLead),
      S(A, D::Break, B::Funk, H::Arp, 0, OrganLead, true),
      S(Bb, D::Soft, B::Funk, H::Pad, 1, Pluck),
      S(Bb, D::Break, B::Funk, H::Arp, 1, PulseLead, true),
      S(A, D::Break, B::Funk, H::Stabs, 0, OrganLead),
      S(C, D::Hats, B::Whole, H::Pad, 2, Bell),
      S(C, D::Soft, B::RootFifth, H::Arp, 2, SineLead, true),
      S(A, D::Break, B::Funk, H::Stabs, 0, OrganLead),
      S(Bb, D::Break, B::Funk, H::Arp, 1, PulseLead),
      S(A, D::Break, B::Funk, H::OffbeatPad, 0, OrganLead, true),
      S(C, D::Break, B::Funk, H::Stabs),
  };
  return P;
}

} // namespace

std::vector<TSongPlan> GameSongs() {
  // Keep this order, because the header ties it to the order the game loads the songs.
  return {FirstStrike(), Plastics(), Scotty(), Technology(), TheConf()};
}

} // namespace vx::compose
