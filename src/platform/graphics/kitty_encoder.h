#pragma once

#include <string>

#include "platform/graphics/canvas.h"

namespace mirvo {

enum class KittyFormat { Rgb24 = 24, Rgba32 = 32 };

// The number under which the program's one picture is sent, so that it can
// be deleted again without touching images of anyone else.
inline constexpr int KittyImageId = 4242;
// Payload characters per escape sequence; the protocol's limit.
inline constexpr int KittyChunkSize = 4096;

// What the terminal answers to a picture: nothing (q=2), or only when it
// cannot show it (q=1), an error that the sender reads before the screen
// reads keys again.
enum class KittyReplies { None = 2, ErrorsOnly = 1 };

// The picture as kitty graphics commands with raw pixel data: transmit and
// show at the cursor (a=T), 8-bit red, green, blue (f=24) or with an opaque
// alpha byte (f=32), quiet by default (q=2: the terminal sends no reply that
// could turn into key presses). The base64 data is split into chunks of at
// most KittyChunkSize characters; only the first command carries the keys,
// the others only m=1, and the last m=0. An imageId of 0 sends the picture
// without a number: the terminal keeps it beside every other, as pictures
// left in a shell's scroll-back must be, where a second picture under the
// same number would wipe the first.
std::string EncodeKitty(const PixelImage& image, KittyFormat format = KittyFormat::Rgb24,
                        KittyReplies replies = KittyReplies::None, int imageId = KittyImageId);

// Deletes the picture sent by EncodeKitty and frees its data.
std::string KittyDeletePicture();

}  // namespace mirvo
