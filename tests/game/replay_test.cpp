// Games played through the real loop are recorded, then played again from their files: the same
// score, energy and ticks, the same picture, whatever the menus did before the game.
#include <gtest/gtest.h>

#include <zlib.h>

#include "game/Replay.h"
#include "kit/BufferVx.h"
#include "support/modDebug.h"
#include "tests/game/GameFixture.h"
#include "tests/game/ReplayRig.h"

namespace vx {
namespace {

using testing::TReplayRig;

std::string RigDir(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / "vormaxa-tests" / ("replay_" + Name)).string();
}

class ReplayTest : public ::testing::Test {
protected:
  void TearDown() override { ResetCallLog(); }
};

TEST_F(ReplayTest, ARecordedGameVerifiesToItsScoreEnergyAndTicks) {
  TReplayRig::TSetup S;
  S.LowHiscores = true;
  TReplayRig Rig(RigDir("verify"), S);
  ASSERT_TRUE(Rig.Started);
  Rig.Wander(1);
  Rig.StartGame(320);
  ASSERT_TRUE(Rig.Form().Playing);
  EXPECT_TRUE(Rig.Recorder.Recording());
  Rig.Steer(900);
  const uint32_t Score = Rig.Form().ScoreNow();
  Rig.EndGame("ZED");
  ASSERT_EQ(Rig.Replays.size(), 1u);
  EXPECT_FALSE(Rig.Form().Playing);
  const TReplayTrailer& T = Rig.Trailers[0];
  EXPECT_TRUE(T.Died);
  EXPECT_EQ(T.Score, Score);
  EXPECT_GT(T.Score, 0u);
  EXPECT_EQ(T.Rank, 1);
  EXPECT_EQ(T.Name, "ZED");
  EXPECT_EQ(T.Check, Rig.Form().Hiscores->Entry(1).Check);
  EXPECT_GT(T.Ticks, 300u);

  const TReplayVerdict V = VerifyReplay(Rig.Replays[0]);
  EXPECT_EQ(V.Status, TReplayVerdict::Match) << V.Reason;
  EXPECT_EQ(V.Score, T.Score);
  EXPECT_EQ(V.Ticks, T.Ticks);
  EXPECT_EQ(V.Energy, T.Energy);
  EXPECT_EQ(V.Name, "ZED");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Plays a short busy game in a fresh rig and hands back its one recording.
struct TPlayed {
  std::vector<uint8_t> File;
  TReplayTrailer Trailer;
  std::vector<uint32_t> FinalFrame;
};

TPlayed PlayOne(const std::string& Name, TReplayRig::TSetup S, int Wander, int32_t Difficulty, int Ticks) {
  TReplayRig Rig(RigDir(Name), S);
  EXPECT_TRUE(Rig.Started);
  Rig.Wander(Wander);
  Rig.StartGame(Difficulty);
  Rig.Steer(Ticks);
  Rig.EndGame("AB");
  EXPECT_EQ(Rig.Replays.size(), 1u);
  if (Rig.Replays.empty()) return {};
  return {Rig.Replays[0], Rig.Trailers[0], Rig.FinalFrame};
}

// Digest of the game after every tick of a replay.
std::vector<uint32_t> DigestsOf(const std::vector<uint8_t>& File, TVerifyOptions Options, TReplayVerdict& V) {
  std::vector<uint32_t> Digests;
  Options.EachTick = [&](TGameApp& App) { Digests.push_back(GameDigest(*App.Form())); };
  V = VerifyReplay(File, Options);
  return Digests;
}

// Skipping the pixels changes nothing but pixels: the game state after every tick is the same with
// and without them, for several seeds, graphic levels, difficulties and histories.
TEST_F(ReplayTest, WithoutPixelsEveryTickEndsInTheSameGame) {
  struct TCase {
    uint32_t Seed;
    int Level;
    int32_t Difficulty;
    bool CallLog;
  };
  for (const TCase& C : {TCase{3, 1, 440, false}, TCase{4, 2, 320, true}, TCase{5, 3, 380, false},
                         TCase{6, 1, 260, true}}) {
    SCOPED_TRACE("seed " + std::to_string(C.Seed));
    TReplayRig::TSetup S;
    S.Seed = C.Seed;
    S.GraphicLevel = C.Level;
    S.CallLog = C.CallLog;
    const TPlayed Game = PlayOne("pixels", S, 0, C.Difficulty, 450);
    TReplayVerdict Drawn, Skipped;
    TVerifyOptions WithPixels;
    WithPixels.DrawPixels = true;
    const std::vector<uint32_t> A = DigestsOf(Game.File, WithPixels, Drawn);
    const std::vector<uint32_t> B = DigestsOf(Game.File, {}, Skipped);
    EXPECT_EQ(Drawn.Status, TReplayVerdict::Match) << Drawn.Reason;
    EXPECT_EQ(Skipped.Status, TReplayVerdict::Match) << Skipped.Reason;
    ASSERT_EQ(A.size(), Game.Trailer.Ticks);
    EXPECT_EQ(A, B);
  }
}

// Watched with its pictures, the replay ends on the very picture the player saw.
TEST_F(ReplayTest, TheReplayEndsOnTheSameFrame) {
  TReplayRig::TSetup S;
  S.Seed = 21;
  S.LowHiscores = true;
  const TPlayed Game = PlayOne("frame", S, 1, 380, 400);
  std::vector<uint32_t> Frame;
  TVerifyOptions Options;
  Options.DrawPixels = true;
  Options.AtEnd = [&](TGameApp& App) {
    Frame = testing::PresentedFrame(dynamic_cast<TMemoryDisplayOutput&>(*App.StartDevices().Output));
  };
  const TReplayVerdict V = VerifyReplay(Game.File, Options);
  EXPECT_EQ(V.Status, TReplayVerdict::Match) << V.Reason;
  ASSERT_EQ(Frame.size(), Game.FinalFrame.size());
  size_t Differing = 0;
  for (size_t I = 0; I < Frame.size(); ++I) Differing += Frame[I] != Game.FinalFrame[I];
  EXPECT_EQ(Differing, 0u);
}

// A game quit as a player quits it: paused, ended from the pause, a while on the game-over screen,
// "tester" typed slowly (as a name, or on the plain game-over screen where it means nothing but a
// screenshot), Return, a while on the menus, then Esc until the window closes. The recording ends
// at the window's close or back on the menus, with the call log on (the game's default) or off,
// and plays back to the same end.
TEST_F(ReplayTest, AGameQuitFromThePauseThenTheWindowClosedVerifies) {
  struct TCase {
    bool CallLog;
    bool NameEntry;  // a table the score makes: the name screen, back to the menus on Return
    TReplayTrailer::TEnding Ending;
  };
  for (const TCase& C : {TCase{true, false, TReplayTrailer::WindowClosed},
                         TCase{false, false, TReplayTrailer::WindowClosed},
                         TCase{true, true, TReplayTrailer::BackToMenus},
                         TCase{false, true, TReplayTrailer::BackToMenus}}) {
    SCOPED_TRACE(std::string("call log ") + (C.CallLog ? "on" : "off") + (C.NameEntry ? ", name entry" : ""));
    TReplayRig::TSetup S;
    S.Seed = 41;
    S.CallLog = C.CallLog;
    S.LowHiscores = C.NameEntry;
    TReplayRig Rig(RigDir("quit"), S);
    ASSERT_TRUE(Rig.Started);
    Rig.StartGame(260);
    Rig.Steer(200);
    ASSERT_FALSE(Rig.Form().GameOver);
    Rig.Key(27);  // pause
    Rig.Linger(20);
    Rig.Key(27);  // ends the game from the pause
    Rig.Linger(60);
    ASSERT_TRUE(Rig.Form().GameOver);
    ASSERT_EQ(Rig.Form().NameEntry, C.NameEntry);
    for (char K : std::string("tester")) {
      Rig.Key(K);
      Rig.Linger(6);
    }
    Rig.Key(13);
    Rig.Linger(60);
    bool Closed = false;
    for (int Escapes = 0; Escapes < 3 && !Closed; ++Escapes) {
      Rig.Key(27);
      Closed = Rig.PassUntilClosed();
    }
    ASSERT_TRUE(Closed);
    ASSERT_EQ(Rig.Replays.size(), 1u);
    const TReplayTrailer& T = Rig.Trailers[0];
    EXPECT_EQ(T.Ending, C.Ending);
    EXPECT_TRUE(T.Died);
    EXPECT_EQ(T.Name, C.NameEntry ? "TESTER" : "");

    const TReplayVerdict V = VerifyReplay(Rig.Replays[0]);
    EXPECT_EQ(V.Status, TReplayVerdict::Match) << V.Reason;
    EXPECT_EQ(V.Ticks, T.Ticks);
    EXPECT_EQ(V.Score, T.Score);
    EXPECT_EQ(V.Name, T.Name);
  }
}

// Whatever the window went through before (menus, a black hole behind them, black hole mode, other
// settings, a different random state), the recorded game plays the same: its file carries all of it.
TEST_F(ReplayTest, TheSameGamePlaysTheSameAfterAnyMenuHistory) {
  TReplayRig::TSetup S;
  S.Seed = 8;
  const TPlayed Game = PlayOne("history", S, 2, 320, 500);
  TReplayVerdict Plain, Wandered;
  const std::vector<uint32_t> A = DigestsOf(Game.File, {}, Plain);
  TVerifyOptions History;
  History.BeforeGame = [](TGameApp& App) {
    TfrmMain& F = *App.Form();
    for (int I = 0; I < 300; ++I) {
      F.TimerTimer();
      if (I % 20 == 0) F.BallTimerTimer();
    }
    F.World->AddBlackHole(5.0f);
    F.BlackHoleMode = 250.0f;
    F.BlackHoleEndTime = 12.0f;
    F.SpawnFlash = 7;
    F.Rand.Seed ^= 0x5A5A5A5Au;
    F.SetGraphicLevel(3);
    F.MenuScreen = 2;
    F.Paused = true;
    F.RightButton = true;
    F.LastMouseX = 13;
    F.BonusTime = 2.0f;
    F.NextBonusTime = 1.0f;
    App.Beat(1).Restart();
    F.BallTimer.Interval = 1000;
    F.Hiscores->Entry(1).Score = 1;
  };
  const std::vector<uint32_t> B = DigestsOf(Game.File, History, Wandered);
  EXPECT_EQ(Plain.Status, TReplayVerdict::Match) << Plain.Reason;
  EXPECT_EQ(Wandered.Status, TReplayVerdict::Match) << Wandered.Reason;
  EXPECT_EQ(A, B);

  // Two players with different menu histories before their games: each file verifies.
  for (int Wander : {0, 3}) {
    S.Seed = 30 + static_cast<uint32_t>(Wander);
    const TPlayed Other = PlayOne("history_" + std::to_string(Wander), S, Wander, 440, 300);
    const TReplayVerdict V = VerifyReplay(Other.File);
    EXPECT_EQ(V.Status, TReplayVerdict::Match) << "history " << Wander << ": " << V.Reason;
  }
}

// ---- Edits ----

struct TChunk {
  std::vector<uint8_t> Raw;
};

std::vector<TChunk> Unpack(const std::vector<uint8_t>& File) {
  std::vector<TChunk> Chunks;
  size_t At = ReplayPreambleSize;
  auto Get = [&](size_t P) {
    return uint32_t(File[P]) | uint32_t(File[P + 1]) << 8 | uint32_t(File[P + 2]) << 16 | uint32_t(File[P + 3]) << 24;
  };
  while (At < File.size()) {
    const uint32_t RawSize = Get(At), Packed = Get(At + 4);
    TChunk C;
    C.Raw.resize(RawSize);
    uLongf Size = RawSize;
    EXPECT_EQ(uncompress(C.Raw.data(), &Size, File.data() + At + 12, Packed), Z_OK);
    Chunks.push_back(std::move(C));
    At += 12 + Packed;
  }
  return Chunks;
}

// Packs the chunks again with fresh frames; with Forge the trailer's input checksum is made to fit
// the edited records too, as someone editing the file on purpose would.
std::vector<uint8_t> Repack(const std::vector<uint8_t>& Original, std::vector<TChunk> Chunks, bool Forge,
                            size_t TrailerSize) {
  if (Forge) {
    uint32_t Crc = 0;
    for (size_t I = 0; I + 1 < Chunks.size(); ++I) Crc = uint32_t(crc32(Crc, Chunks[I].Raw.data(), uInt(Chunks[I].Raw.size())));
    std::vector<uint8_t>& Last = Chunks.back().Raw;
    Crc = uint32_t(crc32(Crc, Last.data(), uInt(Last.size() - TrailerSize)));
    for (int I = 0; I < 4; ++I) Last[Last.size() - 4 + size_t(I)] = uint8_t(Crc >> (8 * I));
  }
  std::vector<uint8_t> Out(Original.begin(), Original.begin() + ReplayPreambleSize);
  for (const TChunk& C : Chunks) {
    uLongf Packed = compressBound(uLong(C.Raw.size()));
    std::vector<uint8_t> Data(Packed);
    compress2(Data.data(), &Packed, C.Raw.data(), uLong(C.Raw.size()), 6);
    Data.resize(Packed);
    for (uint32_t V : {uint32_t(C.Raw.size()), uint32_t(Packed), uint32_t(crc32(0, Data.data(), uInt(Packed)))})
      for (int I = 0; I < 4; ++I) Out.push_back(uint8_t(V >> (8 * I)));
    Out.insert(Out.end(), Data.begin(), Data.end());
  }
  return Out;
}

// One byte of the recorded input changed: never a match. Left as it is, the trailer's checksum
// tells; forged to fit, the replay itself comes out different (or the records stop making sense).
TEST_F(ReplayTest, AReplayEditedByOneByteNeverMatches) {
  TReplayRig::TSetup S;
  S.Seed = 17;
  S.LowHiscores = true;
  const TPlayed Game = PlayOne("edit", S, 0, 260, 250);
  ASSERT_EQ(VerifyReplay(Game.File).Status, TReplayVerdict::Match);
  const std::vector<TChunk> Chunks = Unpack(Game.File);
  ASSERT_GE(Chunks.size(), 3u);
  const size_t TrailerSize = 41 + Game.Trailer.Name.size();
  int Forged = 0, ForgedMatches = 0;
  // Bytes spread over the input records of every chunk but the header's.
  for (size_t C = 1; C < Chunks.size(); ++C) {
    const size_t Inputs = C + 1 == Chunks.size() ? Chunks[C].Raw.size() - TrailerSize : Chunks[C].Raw.size();
    for (size_t At = 0; At < Inputs; At += 1 + Inputs / 12) {
      for (bool Forge : {false, true}) {
        std::vector<TChunk> Edited = Chunks;
        Edited[C].Raw[At] ^= 0x01;
        const TReplayVerdict V = VerifyReplay(Repack(Game.File, Edited, Forge, TrailerSize));
        EXPECT_NE(V.Status, TReplayVerdict::Match) << "chunk " << C << " byte " << At << (Forge ? " forged" : "");
        Forged += Forge;
        ForgedMatches += Forge && V.Status == TReplayVerdict::Match;
      }
    }
  }
  EXPECT_GT(Forged, 20);
  EXPECT_EQ(ForgedMatches, 0);
}

TEST_F(ReplayTest, DamagedCutAndForeignFilesGetTheirReason) {
  TReplayRig::TSetup S;
  S.Seed = 19;
  const TPlayed Game = PlayOne("damaged", S, 0, 440, 200);
  std::vector<uint8_t> Cut(Game.File.begin(), Game.File.end() - 20);
  EXPECT_EQ(VerifyReplay(Cut).Status, TReplayVerdict::Damaged);
  std::vector<uint8_t> Foreign = Game.File;
  Foreign[8] = 9;
  const TReplayVerdict V = VerifyReplay(Foreign);
  EXPECT_EQ(V.Status, TReplayVerdict::Unsupported);
  EXPECT_NE(V.Reason.find("version 9"), std::string::npos) << V.Reason;
  EXPECT_EQ(VerifyReplayFile(RigDir("no-such-file")).Status, TReplayVerdict::Damaged);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The file written again record for record, with its header changed by Edit: a well-formed file
// that claims a game that never was.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& File, const std::function<void(TReplayHeader&)>& Edit) {
  TReplayReader Reader(File);
  TReplayHeader H = Reader.Header();
  Edit(H);
  std::vector<uint8_t> Out;
  TReplayWriter W([&](const uint8_t* D, size_t N) { Out.insert(Out.end(), D, D + N); }, H);
  TReplayRecord R;
  while (Reader.Next(R)) W.Record(R);
  W.Finish(*Reader.Trailer());
  return Out;
}

// A header that puts the game where it cannot be never ends the verifier's process: the game's
// "Memory violation" ends only the replay.
TEST_F(ReplayTest, AHeaderBeyondAnyGameIsAMismatchNotTheEndOfTheVerifier) {
  TReplayRig::TSetup S;
  S.Seed = 23;
  const TPlayed Game = PlayOne("hostile", S, 0, 260, 120);
  ASSERT_EQ(VerifyReplay(Rewrite(Game.File, [](TReplayHeader&) {})).Status, TReplayVerdict::Match);
  const TReplayVerdict V = VerifyReplay(Rewrite(Game.File, [](TReplayHeader& H) { H.Energy = 5000.0f; }));
  EXPECT_EQ(V.Status, TReplayVerdict::Mismatch);
  EXPECT_NE(V.Reason.find("Memory violation"), std::string::npos) << V.Reason;
  const TReplayVerdict Seed = VerifyReplay(Rewrite(Game.File, [](TReplayHeader& H) { H.RandSeed ^= 1; }));
  EXPECT_EQ(Seed.Status, TReplayVerdict::Mismatch) << "another random source plays another game";
}

}  // namespace
}  // namespace vx
