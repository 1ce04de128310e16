// The leaderboard as an HTML page and as JSON, and the text helpers they share.
#include <ctime>

#include <nlohmann/json.hpp>

#include "game/Hiscore.h"
#include "server/hiscored/Web.h"

namespace vx::hiscored {

namespace {

// Windows-1252 bytes 0x80-0x9F; 0 where the code page assigns nothing.
constexpr char32_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes 1 to 3 bytes, enough for the code points below 0x10000 that NameText produces. Example:
// 0xE9 gives C3 A9.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// The one style block of the page: the game's dark field, its greens and blues.
constexpr const char* Style = R"(
:root { color-scheme: dark; }
body { margin: 0; background: #000008; color: #ffffff;
  font: 16px/1.4 "Liberation Sans", Arial, Helvetica, sans-serif; }
main { max-width: 52rem; margin: 0 auto; padding: 1rem 0.75rem 2rem; }
h1 { margin: 0.5rem 0 0; color: #3fff00; font-size: 2.2rem; letter-spacing: 0.3em; }
p.sub { margin: 0 0 1rem; color: #003fff; font-weight: bold; letter-spacing: 0.15em; }
nav a { color: #00ff3f; margin-right: 1rem; }
table { width: 100%; border-collapse: collapse; margin-top: 0.75rem;
  border: 1px solid #ffffff; background: #00003f; }
th { color: #3fff00; text-align: left; padding: 0.4rem; border-bottom: 1px solid #003fff; }
td { padding: 0.35rem 0.4rem; border-top: 1px solid #00007f; vertical-align: top; }
td.rank, td.score { text-align: right; font-variant-numeric: tabular-nums; }
td.name { color: #00ff00; overflow-wrap: anywhere; word-break: break-all; }
td.score { color: #ffffff; font-weight: bold; }
td.seen { color: #9fb0ff; white-space: nowrap; font-size: 0.9em; }
td.code, td.replay { white-space: nowrap; }
.yes { color: #00ff00; } .no { color: #ff0000; } .none { color: #3f3f7f; }
a.replay { color: #00ff3f; }
p.empty { color: #9fb0ff; }
footer { margin-top: 1rem; color: #6f7fbf; font-size: 0.85em; }
@media (max-width: 34rem) {
  body { font-size: 15px; } h1 { font-size: 1.6rem; }
  th.seen, td.seen { display: none; }
  span.word { display: none; }
  td, th { padding: 0.3rem 0.25rem; }
}
)";

// The subtitle under the heading for the chosen listing.
std::string ListingTitle(TListing Listing) {
  switch (Listing) {
    case TListing::All: return "every entry, forged ones too";
    case TListing::Verified: return "verified by replay";
    case TListing::Genuine: break;
  }
  return "entries whose code checks";
}

} // namespace

std::string NameText(const std::string& NameBytes) {
  std::string Out;
  for (const unsigned char B : NameBytes) {
    char32_t C = B;
    // Bytes 0x80 to 0x9F go through the table, where 0 means unassigned. Bytes 0xA0 to 0xFF keep
    // their own value as the code point.
    if (B >= 0x80 && B <= 0x9F) C = Cp1252High[B - 0x80];
    // Printable ASCII except the backslash, the space, and high bytes with an assigned character
    // are shown. 0xA0 and 0xAD are escaped even though they map to characters.
    const bool Shown = (B >= 0x21 && B < 0x7F && B != '\\') || B == ' ' ||
                       (B >= 0x80 && C != 0 && B != 0xA0 && B != 0xAD);
    if (Shown) {
      AppendUtf8(Out, C);
    } else if (B == '\\') {
      // The backslash is doubled, so a name typed as "\x07" shows as "\\x07", unlike byte 7, which
      // shows as "\x07".
      Out += "\\\\";
    } else {
      static const char Hex[] = "0123456789ABCDEF";
      // Two uppercase hex digits: byte 0x1B shows as \x1B.
      Out += "\\x";
      Out += Hex[B >> 4];
      Out += Hex[B & 15];
    }
  }
  return Out;
}

// Works byte by byte. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
// pass through unchanged.
std::string HtmlEscape(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char C : Text) {
    switch (C) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&#39;"; break;
      default: Out += C;
    }
  }
  return Out;
}

namespace {

// Gives "?" when gmtime_r fails. 40 bytes leaves room for the 19 or 20 characters either format
// writes.
std::string FormatUtc(int64_t Seconds, const char* Format) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  std::tm Parts{};
  char Text[40] = "?";
  if (gmtime_r(&T, &Parts)) std::strftime(Text, sizeof Text, Format, &Parts);
  return Text;
}

} // namespace

std::string UtcText(int64_t Seconds) { return FormatUtc(Seconds, "%Y-%m-%d %H:%M:%S"); }
std::string UtcIso(int64_t Seconds) { return FormatUtc(Seconds, "%Y-%m-%dT%H:%M:%SZ"); }

std::string LeaderboardPage(const std::vector<TStoredHiscore>& Rows, const TPageOptions& Options) {
  std::string Html;
  // Room for the fixed parts plus an estimated 400 bytes a row, to limit reallocation.
  Html.reserve(4096 + Rows.size() * 400);
  // The nonce is escaped like any text. The JSON link carries only Count, not the listing flags.
  Html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>Vormaxa hiscores</title>\n<style nonce=\"" +
          HtmlEscape(Options.StyleNonce) + "\">" + Style + "</style>\n</head>\n<body>\n<main>\n" +
          "<h1>VORMAXA</h1>\n<p class=\"sub\">HISCORES &#8212; " + HtmlEscape(ListingTitle(Options.Listing)) +
          "</p>\n<nav><a href=\"/\">Best</a><a href=\"/?verified=1\">Verified</a>"
          "<a href=\"/?all=1\">All</a><a href=\"/api/top?n=" +
          std::to_string(Options.Count) + "\">JSON</a></nav>\n";
  if (Rows.empty()) {
    Html += "<p class=\"empty\" id=\"empty\">No entries yet.</p>\n";
  } else {
    Html += "<table id=\"hiscores\">\n<thead><tr><th class=\"rank\">#</th><th class=\"name\">Name</th>"
            "<th class=\"score\">Score</th><th class=\"seen\">First seen (UTC)</th>"
            "<th class=\"code\" title=\"The entry's check code matches its name and score\">Code</th>"
            "<th class=\"replay\" title=\"A replay of the game was re-played to exactly this entry\">"
            "Replay</th></tr></thead>\n<tbody>\n";
    // Ranks count from 1 in the order of Rows, so equal scores still get different ranks.
    int32_t Rank = 0;
    for (const TStoredHiscore& Row : Rows) {
      // The name is decoded first and escaped afterwards, because NameText's output can hold &, <
      // or >.
      Html += "<tr data-id=\"" + std::to_string(Row.Id) + "\"><td class=\"rank\">" +
              std::to_string(++Rank) + "</td><td class=\"name\">" + HtmlEscape(NameText(Row.Name)) +
              "</td><td class=\"score\">" + std::to_string(Row.Score) + "</td><td class=\"seen\">" +
              UtcText(Row.Received) + "</td>";
      Html += Row.Genuine ? "<td class=\"code yes\" title=\"code checks\">&#10003;<span class=\"word\"> checks</span></td>"
                          : "<td class=\"code no\" title=\"code does not check\">&#10007;<span class=\"word\"> forged</span></td>";
      // The download link appears only on verified rows, the ones the /replays/ route can serve.
      if (Row.Verified)
        Html += "<td class=\"replay yes\" title=\"verified by replay\"><a class=\"replay\" href=\"/replays/" +
                std::to_string(Row.Id) + "\" download>&#10003;<span class=\"word\"> verified</span></a></td>";
      else
        Html += "<td class=\"replay none\" title=\"no replay\">&#8211;</td>";
      Html += "</tr>\n";
    }
    Html += "</tbody>\n</table>\n";
  }
  Html += "<footer>Names are shown as sent; bytes that are not letters show as \\xNN. "
          "&#10003; checks: the check code matches. &#10003; verified: the game's replay gives "
          "exactly this score.</footer>\n</main>\n</body>\n</html>\n";
  return Html;
}

std::string LeaderboardJson(const std::vector<TStoredHiscore>& Rows) {
  nlohmann::json Entries = nlohmann::json::array();
  int32_t Rank = 0;
  for (const TStoredHiscore& Row : Rows) {
    nlohmann::json Entry = {{"rank", ++Rank},
                            {"id", Row.Id},
                            {"name", NameText(Row.Name)},
                            {"score", Row.Score},
                            {"check", CheckCodeText(Row.Check)},
                            {"code_checks", Row.Genuine},
                            {"verified", Row.Verified},
                            {"first_seen", UtcIso(Row.Received)}};
    // "replay" is added only for verified entries, as on the page.
    if (Row.Verified) Entry["replay"] = "/replays/" + std::to_string(Row.Id);
    Entries.push_back(std::move(Entry));
  }
  return nlohmann::json{{"entries", std::move(Entries)}}.dump();
}

bool SplitHostPort(const std::string& Text, std::string& Host, uint16_t& Port) {
  // The last colon separates the port, so the colons of a bracketed IPv6 address stay in the host.
  const size_t Colon = Text.rfind(':');
  // The port must be 1 to 5 digits, so P stays at most 99999 and cannot overflow.
  if (Colon == std::string::npos || Colon + 1 >= Text.size() || Text.size() - Colon - 1 > 5)
    return false;
  std::string H = Text.substr(0, Colon);
  // "[::1]:8080" gives host "::1". "::1:8080" is refused, and ":80" fails just below with an empty
  // host.
  if (H.size() >= 2 && H.front() == '[' && H.back() == ']') H = H.substr(1, H.size() - 2);
  else if (H.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  if (H.empty()) return false;
  uint32_t P = 0;
  for (size_t i = Colon + 1; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    P = P * 10 + static_cast<uint32_t>(Text[i] - '0');
  }
  // Port 0 is accepted, so "host:0" gives 0; "host:99999" is refused.
  if (P > 65535) return false;
  Host = H;
  Port = static_cast<uint16_t>(P);
  return true;
}

} // namespace vx::hiscored
