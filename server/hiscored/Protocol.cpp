/*
 * Reads one datagram into a TRequest. The ping word is matched whole; a hiscore is recognised by
 * its prefix and then read backwards with TBackReader, because the name may contain quotes while
 * the check code and score cannot. ParseRequest refuses oversized datagrams, works out whether the
 * check code matches the name as sent, and only then cuts the name to MaxNameBytes.
 */
#include "server/hiscored/Protocol.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "game/Submit.h"

namespace vx::hiscored {

namespace {

// Takes pieces off the end of a byte string, failing for good at the first mismatch.
class TBackReader {
public:
  explicit TBackReader(std::string_view Text) : Text(Text) {}

  bool Ok() const { return Good; }
  std::string_view Rest() const { return Text; }

  // Once a piece fails to match, Good stays false and every later call fails too.
  void Literal(std::string_view Piece) {
    if (Good && Text.ends_with(Piece))
      Text.remove_suffix(Piece.size());
    else
      Good = false;
  }

  // The bytes after the last Stop character, which stays; at most MaxBytes of them.
  std::string_view UpTo(char Stop, size_t MaxBytes) {
    // After an earlier failure At is npos, so the failure carries through without searching.
    const size_t At = Good ? Text.rfind(Stop) : std::string_view::npos;
    if (At == std::string_view::npos || Text.size() - At - 1 > MaxBytes) {
      Good = false;
      return {};
    }
    const std::string_view Piece = Text.substr(At + 1);
    // The Stop character stays in Text so that the following Literal can match it.
    Text = Text.substr(0, At + 1);
    return Piece;
  }

private:
  std::string_view Text;
  bool Good = true;
};

std::optional<int32_t> DecimalScore(std::string_view Text) {
  if (Text.empty() || Text.front() == '+') return std::nullopt;
  int64_t Value = 0;
  // Read into 64 bits and then checked against the int32 range, so "2147483648" is refused while
  // "-2147483648" (11 characters) passes.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(Value);
}

std::optional<uint32_t> HexCheck(std::string_view Text) {
  // Exactly eight digits; base 16 accepts either letter case but no "0x" prefix.
  if (Text.size() != 8) return std::nullopt;
  uint32_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, 16);
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// The entry with its whole name, as sent.
std::optional<THiscore> ParseHiscore(std::string_view Datagram) {
  const std::string Prefix = std::string(HiscoreRequestWord) + " \"";
  if (!Datagram.starts_with(Prefix)) return std::nullopt;
  // For the tail Ann" "1200" "0000abcd" the reader strips the closing quote, takes 0000abcd,
  // strips the three separator bytes, takes 1200, strips three more and leaves Ann as the name.
  TBackReader Reader(Datagram.substr(Prefix.size()));
  Reader.Literal("\"");
  const std::string_view CheckText = Reader.UpTo('"', 8);
  Reader.Literal("\" \"");
  const std::string_view ScoreText = Reader.UpTo('"', 11);
  Reader.Literal("\" \"");
  if (!Reader.Ok()) return std::nullopt;
  const auto Score = DecimalScore(ScoreText);
  const auto Check = HexCheck(CheckText);
  if (!Score || !Check) return std::nullopt;
  return THiscore{std::string(Reader.Rest()), *Score, *Check};
}

} // namespace

TRequest ParseRequest(std::string_view Datagram) {
  TRequest Request;
  // An oversized datagram stays Malformed with every field at its default.
  if (Datagram.size() > MaxRequestBytes) return Request;
  if (Datagram == HiscoreProbe) {
    Request.Kind = TRequestKind::Ping;
  } else if (auto Entry = ParseHiscore(Datagram)) {
    Request.Kind = TRequestKind::Hiscore;
    // The check is computed on the whole name before any cut, so a long name can still count as
    // matching.
    Request.CheckMatches = CheckCode(Entry->Name, Entry->Score) == Entry->Check;
    Request.NameCut = Entry->Name.size() > MaxNameBytes;
    if (Request.NameCut) Entry->Name.resize(MaxNameBytes);
    Request.Entry = std::move(*Entry);
  }
  return Request;
}

} // namespace vx::hiscored
