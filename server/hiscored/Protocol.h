#pragma once
// Reading the game's requests. Every datagram is untrusted bytes: the reader checks each length
// and character and answers "not a request" for anything it does not fully understand.
#include <cstddef>
#include <optional>
#include <string_view>

#include "game/Hiscore.h"

namespace vx::hiscored {

// Longer datagrams are not requests; the game's longest is far below this.
inline constexpr size_t MaxRequestBytes = 512;
// Names typed in the game have at most 12 characters; a hand-edited file may hold longer ones.
inline constexpr size_t MaxNameBytes = 255;

enum class TRequestKind { Malformed, Ping, Hiscore };

struct TRequest {
  TRequestKind Kind = TRequestKind::Malformed;
  THiscore Entry;  // for Hiscore
};

// "OMGPING", or "OMGHISCORE" with the quoted name, score and 8 hexadecimal digits. The name may
// itself hold quotes (the game sends hand-edited names as they stand), so the fields are read
// from the end, where score and check code cannot hold any.
TRequest ParseRequest(std::string_view Datagram);

} // namespace vx::hiscored
