#pragma once
// Reading the game's requests. Every datagram is untrusted bytes: the reader checks each length
// and character and answers "not a request" for anything it does not fully understand.
#include <cstddef>
#include <optional>
#include <string_view>

#include "game/Hiscore.h"

namespace vx::hiscored {

// The largest UDP payload: a hand-edited hiscore file can make the game send a name of any
// length that fits one datagram, and the game goes on with the next entry only after a reply.
inline constexpr size_t MaxRequestBytes = 65507;
// Names typed in the game have at most 12 characters; a hand-edited file may hold longer ones.
// Longer names are answered like any other and stored cut to this many bytes.
inline constexpr size_t MaxNameBytes = 255;

enum class TRequestKind { Malformed, Ping, Hiscore };

struct TRequest {
  TRequestKind Kind = TRequestKind::Malformed;
  THiscore Entry;            // for Hiscore; the name cut to MaxNameBytes
  bool NameCut = false;      // the name sent was longer than Entry.Name
  bool CheckMatches = false; // the check code belongs to the name as sent and the score
};

// "OMGPING", or "OMGHISCORE" with the quoted name, score and 8 hexadecimal digits. The name may
// itself hold quotes (the game sends hand-edited names as they stand), so the fields are read
// from the end, where score and check code cannot hold any.
TRequest ParseRequest(std::string_view Datagram);

} // namespace vx::hiscored
