#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvo {

// How the terminal shows pixel graphics, if at all.
enum class GraphicsMode : std::uint8_t { None, Sixel, Kitty };

std::string_view GraphicsModeName(GraphicsMode mode);

// The value of MIRVO_GRAPHICS: "sixel", "kitty" or "none" (in any case)
// decide the mode without asking the terminal; unset, empty or any other
// value leaves it to detection.
std::optional<GraphicsMode> GraphicsOverride(const char* value);

// The image number of the kitty query; its reply carries it back.
inline constexpr int KittyQueryId = 31;

// The XTSMGRAPHICS request for the largest sixel image the terminal shows
// (item 2, sixel geometry; action 1, read). xterm drops larger images
// without a word and answers ESC [ ? 2 ; 0 ; width ; height S; other
// terminals answer with an error status or not at all.
inline constexpr std::string_view SixelLimitQuery = "\x1b[?2;1;0S";

// What is sent to the terminal at start-up: the kitty graphics query
// (left out inside tmux, where it ends up in the pane's title), the request
// for the text area's size in pixels, the sixel limit request, and last the
// primary device attributes request, which every terminal answers and,
// answered in order, closes the replies.
std::string GraphicsQuery(bool insideTmux);

// The part of it asked again before each sixel picture: the text area's
// size in pixels, the sixel limit and the closing attributes request.
std::string SixelSizeQuery();

// True once the replies hold the answer to the device attributes request,
// after which nothing more is to come.
bool RepliesComplete(std::string_view replies);

// Sixel support: a 4 among the parameters after the first one of the
// primary device attributes reply (ESC [ ? 62 ; 4 ; ... c).
bool RepliesShowSixel(std::string_view replies);

// Kitty graphics: the reply to the query with the query's number and "OK".
bool RepliesShowKitty(std::string_view replies);

// The text area in pixels from the reply ESC [ 4 ; height ; width t.
struct PixelArea {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelArea&, const PixelArea&) = default;
};
std::optional<PixelArea> RepliesTextArea(std::string_view replies);

// The largest sixel image from a successful answer to SixelLimitQuery;
// nothing for an error status, a size of 0 or no answer.
std::optional<PixelArea> RepliesSixelLimit(std::string_view replies);

// True when the replies hold a kitty graphics answer for image `imageId`
// that is not "OK": the terminal refused the picture.
bool RepliesRefuseImage(std::string_view replies, int imageId);

// The mode the replies allow: kitty when it answered (never inside tmux),
// otherwise sixel when the attributes name it, otherwise none.
GraphicsMode DecideGraphicsMode(std::string_view replies, bool insideTmux);

// Sends the query on outFd and collects what comes back on inFd until the
// replies are complete or timeoutMs have passed, so a terminal that answers
// nothing costs no more than the time-out. inFd is switched to raw input
// for the while and restored; replies that come too late are discarded, so
// they do not turn into key presses. Call before the screen reads keys.
// Returns what was read (empty when inFd is no terminal).
std::string ReadTerminalReplies(int inFd, int outFd, std::string_view query, int timeoutMs);

// Detection's longest wait for the terminal.
inline constexpr int GraphicsQueryTimeoutMs = 200;

}  // namespace mirvo
