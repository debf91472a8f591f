/*
 * Finds out whether a terminal shows kitty or sixel graphics, and reads its pixel sizes, by
 * sending escape sequences and parsing the answers. A query built here goes through
 * ReadTerminalReplies, which returns the raw bytes; the Replies functions then search those same
 * bytes, each for one kind of answer, and DecideGraphicsMode turns the findings into a mode. The
 * parsers keep no state and pass over sequences they do not recognise. Both query strings end with
 * the device attributes request, because its reply is what stops the reading.
 */
#include "platform/graphics/graphics_detect.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <vector>

#include "platform/text_output.h"

namespace mirvo {
namespace {

constexpr std::string_view Csi = "\x1b[";

// The numeric parameters of a control sequence that starts at `from`
// (just after its introducer) and ends in `final`; nothing when the bytes
// there are not such a sequence.
std::optional<std::vector<int>> Parameters(std::string_view s, std::size_t from, char final, std::size_t* end) {
  // For ESC [ ? 62 ; 4 c, with `from` at the 6 and `final` c, the result is {62, 4} and *end lies
  // just past the c.
  std::vector<int> values;
  std::size_t i = from;
  for (;;) {
    int value = 0;
    const char* first = s.data() + i;
    const auto [next, error] = std::from_chars(first, s.data() + s.size(), value);
    if (error != std::errc()) {
      // An empty parameter counts as 0; overlong ones are not ours.
      if (error == std::errc::result_out_of_range) return std::nullopt;
      // Without digits from_chars leaves `next` at `first`, so the separator is still examined
      // below: "1;;3" gives 1, 0, 3.
      value = 0;
    }
    i = static_cast<std::size_t>(next - s.data());
    values.push_back(value);
    // The bytes ran out before the final character, so a reply cut short counts as no reply.
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ';') {
      ++i;
      continue;
    }
    if (s[i] != final) return std::nullopt;
    if (end != nullptr) *end = i + 1;
    return values;
  }
}

// Every device attributes reply ESC [ ? ... c in the bytes, in order.
template <typename Visit>
void ForEachAttributesReply(std::string_view replies, Visit visit) {
  std::size_t at = 0;
  while ((at = replies.find("\x1b[?", at)) != std::string_view::npos) {
    std::size_t end = 0;
    const auto values = Parameters(replies, at + 3, 'c', &end);
    if (values) {
      visit(*values);
      at = end;
    } else {
      // Other replies share this introducer, such as the sixel limit ending in S. Without the
      // step, find would return the same place forever.
      at += 3;
    }
  }
}

// The message of every kitty graphics reply (ESC _ G i=id[,keys];message,
// ended by ESC and a backslash) for the image number `id`, in order.
template <typename Visit>
void ForEachKittyReply(std::string_view replies, int id, Visit visit) {
  const std::string start = "\x1b_Gi=" + FormatInt(id);
  std::size_t at = 0;
  while ((at = replies.find(start, at)) != std::string_view::npos) {
    const std::size_t end = replies.find("\x1b\\", at);
    // A reply without its terminator may have an incomplete message, so it is not visited.
    if (end == std::string_view::npos) return;
    const std::string_view reply = replies.substr(at + start.size(), end - at - start.size());
    // The number must end here (i=31 is not i=314); some terminals add
    // further keys before the message.
    const std::size_t semicolon = reply.find(';');
    if (!reply.empty() && (reply[0] == ';' || reply[0] == ',') && semicolon != std::string_view::npos) {
      visit(reply.substr(semicolon + 1));
    }
    at = end;
  }
}

// Only `a` is lowered, so `b` must already be lower case, as the names from GraphicsModeName are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view GraphicsModeName(GraphicsMode mode) {
  switch (mode) {
    case GraphicsMode::Sixel:
      return "sixel";
    case GraphicsMode::Kitty:
      return "kitty";
    case GraphicsMode::None:
      break;
  }
  return "none";
}

// Null or unknown text gives nullopt, which is distinct from the text "none": that yields
// GraphicsMode::None.
std::optional<GraphicsMode> GraphicsOverride(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view v(value);
  for (const GraphicsMode mode : {GraphicsMode::None, GraphicsMode::Sixel, GraphicsMode::Kitty}) {
    if (EqualsIgnoringCase(v, GraphicsModeName(mode))) return mode;
  }
  return std::nullopt;
}

std::string GraphicsQuery(bool insideTmux) {
  std::string query;
  if (!insideTmux) {
    // A one-pixel image sent for checking only (a=q): a terminal with the
    // protocol answers and stores nothing.
    query += "\x1b_Gi=" + FormatInt(KittyQueryId) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  }
  return query + SixelSizeQuery();
}

// The attributes request must stay last: reading stops at its reply, so the answer to anything
// asked later could be left unread.
std::string SixelSizeQuery() { return "\x1b[14t" + std::string(SixelLimitQuery) + "\x1b[c"; }

// Parses the whole text afresh, so a reply split between two reads counts once its final c has
// arrived.
bool RepliesComplete(std::string_view replies) {
  bool seen = false;
  ForEachAttributesReply(replies, [&](const std::vector<int>&) { seen = true; });
  return seen;
}

bool RepliesShowSixel(std::string_view replies) {
  bool sixel = false;
  ForEachAttributesReply(replies, [&](const std::vector<int>& values) {
    // Starts at 1 because the first value is the terminal's class, not a feature: ESC [ ? 62 ; 4 c
    // shows sixel, ESC [ ? 4 c does not.
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] == 4) sixel = true;
    }
  });
  return sixel;
}

bool RepliesShowKitty(std::string_view replies) {
  bool ok = false;
  ForEachKittyReply(replies, KittyQueryId, [&](std::string_view message) { ok = ok || message == "OK"; });
  return ok;
}

// Silence is not a refusal, but one message other than OK is, even if an OK follows.
bool RepliesRefuseImage(std::string_view replies, int imageId) {
  bool refused = false;
  ForEachKittyReply(replies, imageId, [&](std::string_view message) { refused = refused || message != "OK"; });
  return refused;
}

std::optional<PixelArea> RepliesTextArea(std::string_view replies) {
  std::size_t at = 0;
  while ((at = replies.find("\x1b[4;", at)) != std::string_view::npos) {
    std::size_t end = 0;
    const auto values = Parameters(replies, at + 2, 't', &end);
    if (values && values->size() == 3 && (*values)[1] > 0 && (*values)[2] > 0) {
      // The reply gives the height first, so ESC [ 4 ; 480 ; 640 t becomes {640, 480}.
      return PixelArea{(*values)[2], (*values)[1]};
    }
    at += Csi.size();
  }
  return std::nullopt;
}

std::optional<PixelArea> RepliesSixelLimit(std::string_view replies) {
  std::size_t at = 0;
  while ((at = replies.find("\x1b[?2;", at)) != std::string_view::npos) {
    std::size_t end = 0;
    const auto values = Parameters(replies, at + 3, 'S', &end);
    // Item 2, status 0 (success), then the width and the height.
    if (values && values->size() == 4 && (*values)[1] == 0 && (*values)[2] > 0 && (*values)[3] > 0) {
      return PixelArea{(*values)[2], (*values)[3]};
    }
    at += Csi.size();
  }
  return std::nullopt;
}

// Kitty wins when both are reported; inside tmux its reply is ignored and only sixel can be
// chosen.
GraphicsMode DecideGraphicsMode(std::string_view replies, bool insideTmux) {
  if (!insideTmux && RepliesShowKitty(replies)) return GraphicsMode::Kitty;
  if (RepliesShowSixel(replies)) return GraphicsMode::Sixel;
  return GraphicsMode::None;
}

std::string ReadTerminalReplies(int inFd, int outFd, std::string_view query, int timeoutMs) {
  termios saved{};
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(inFd, &saved) != 0) return {};
  termios raw = saved;
  // Replies do not end in a newline, so line mode would hold them back, and echo would print them
  // on the screen.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 read never blocks; the waiting is left to poll, which knows the deadline.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(inFd, TCSANOW, &raw) != 0) return {};

  std::string replies;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool sent = true;
  for (std::size_t done = 0; done < query.size();) {
    const ssize_t n = write(outFd, query.data() + done, query.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing more is awaited after a failed write, but the terminal settings are still restored
      // below.
      sent = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  while (sent && !RepliesComplete(replies)) {
    // Worked out anew each round, so interruptions and replies arriving in pieces cannot extend
    // the total wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{inFd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = read(inFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    replies.append(buffer, static_cast<std::size_t>(n));
  }
  // Whatever part of a reply is still under way would be read as keys.
  if (!RepliesComplete(replies)) tcflush(inFd, TCIFLUSH);
  // The loops above leave by break, not return, so that this line is reached on failure and
  // timeout too.
  tcsetattr(inFd, TCSANOW, &saved);
  return replies;
}

}  // namespace mirvo
