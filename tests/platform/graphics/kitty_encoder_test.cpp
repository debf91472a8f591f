/*
 * Checks the Kitty graphics encoding by a round trip: a canvas is rendered to a PixelImage,
 * encoded, read back with DecodeKitty and compared with the image. The parameterised tests run on
 * one shared list of sizes and formats, one looking at the pixels and the other at how the payload
 * is cut into commands. The plain tests cover a picture with its own palette, a picture sent
 * without a number, and the command that deletes a picture. Each test checks the decoder's error
 * text or command count first, since the other decoded fields mean little after a failed decode.
 */
#include "platform/graphics/kitty_encoder.h"

#include <gtest/gtest.h>

#include "platform/graphics/picture_decoders.h"

namespace mirvo {
namespace {

using testing::DecodeKitty;
using testing::KeyValue;
using testing::KittyPicture;
using testing::SampleCanvas;

struct KittyCase {
  int width, height;
  KittyFormat format;
  // GoogleTest finds this friend by argument-dependent lookup and prints a failing parameter as,
  // say, "333 x 251" with its format, not as raw bytes.
  friend void PrintTo(const KittyCase& c, std::ostream* out) {
    *out << c.width << " x " << c.height << " f=" << static_cast<int>(c.format);
  }
};

class EncodeKittyTest : public ::testing::TestWithParam<KittyCase> {};

// 1 x 1 needs one command; 64 x 64 RGBA is 16384 bytes, 21848 base64
// characters, so five full chunks and a short one; 1024 x 3 RGB is 9216
// bytes, exactly 12288 characters, three full chunks and no short one.
INSTANTIATE_TEST_SUITE_P(Sizes, EncodeKittyTest,
                         ::testing::Values(KittyCase{640, 480, KittyFormat::Rgb24},
                                           KittyCase{640, 480, KittyFormat::Rgba32},
                                           KittyCase{333, 251, KittyFormat::Rgb24}, KittyCase{1, 1, KittyFormat::Rgb24},
                                           KittyCase{64, 64, KittyFormat::Rgba32},
                                           KittyCase{1024, 3, KittyFormat::Rgb24}));

TEST_P(EncodeKittyTest, DecodesToTheSamePixels) {
  const auto [width, height, format] = GetParam();
  const int bytesPerPixel = format == KittyFormat::Rgba32 ? 4 : 3;
  // Label for the failure messages, so a failure inside the pixel loops still names its case.
  const std::string row =
      std::to_string(width) + " x " + std::to_string(height) + " f=" + std::to_string(static_cast<int>(format));
  const PixelImage image = RenderCanvas(SampleCanvas(), width, height);
  const KittyPicture picture = DecodeKitty(EncodeKitty(image, format));
  ASSERT_EQ(picture.error, "") << row;
  EXPECT_NE(picture.firstKeys.find("a=T"), std::string::npos) << row;
  EXPECT_EQ(KeyValue(picture.firstKeys, "q"), 2) << row << ": the terminal must not answer";
  EXPECT_EQ(KeyValue(picture.firstKeys, "i"), KittyImageId) << row;
  EXPECT_EQ(picture.format, static_cast<int>(format)) << row;
  ASSERT_EQ(picture.width, image.width) << row;
  ASSERT_EQ(picture.height, image.height) << row;
  // This has to be an ASSERT: the loops below index data without a bounds check, so a short buffer
  // must end the test here.
  ASSERT_EQ(picture.data.size(), static_cast<std::size_t>(width * height * bytesPerPixel)) << row;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows follow each other without padding. In the 333 pixel wide RGB case, pixel (2,1) starts
      // at byte (1 * 333 + 2) * 3 = 1005.
      const std::size_t at = static_cast<std::size_t>((y * width + x) * bytesPerPixel);
      // The image holds palette indices while the encoder sends real colours, so the expected
      // value goes through the palette first.
      const Rgb rgb = PaletteColor(image.At(x, y));
      ASSERT_EQ(picture.data[at], rgb.r) << row << " at (" << x << "," << y << ")";
      ASSERT_EQ(picture.data[at + 1], rgb.g) << row << " at (" << x << "," << y << ")";
      ASSERT_EQ(picture.data[at + 2], rgb.b) << row << " at (" << x << "," << y << ")";
      if (bytesPerPixel == 4) {
        // The alpha byte must be fully opaque, as the source image has no transparency to pass on.
        ASSERT_EQ(picture.data[at + 3], 255) << row << " at (" << x << "," << y << ")";
      }
    }
  }
}

TEST_P(EncodeKittyTest, SplitsThePayloadIntoChunksTheTerminalAccepts) {
  const auto [width, height, format] = GetParam();
  const int bytesPerPixel = format == KittyFormat::Rgba32 ? 4 : 3;
  // Base64 turns each started group of three bytes into four characters, padding included. For 64
  // x 64 RGBA that is (16384 + 2) / 3 = 5462 groups, or 21848 characters; a single RGB pixel gives
  // 4.
  const std::size_t payload = (static_cast<std::size_t>(width * height * bytesPerPixel) + 2) / 3 * 4;
  const KittyPicture picture = DecodeKitty(EncodeKitty(RenderCanvas(SampleCanvas(), width, height), format));
  ASSERT_EQ(picture.error, "");
  // Division rounded up. A payload that is an exact multiple, such as the 12288 characters of 1024
  // x 3, must not be followed by an empty extra chunk.
  const std::size_t chunks = (payload + KittyChunkSize - 1) / KittyChunkSize;
  ASSERT_EQ(picture.commands.size(), chunks);
  for (std::size_t i = 0; i < chunks; ++i) {
    const auto& command = picture.commands[i];
    const bool last = i + 1 == chunks;
    // m=1 announces that more data follows and m=0 closes the picture. A picture that fits one
    // command has m=0 on its first command.
    EXPECT_EQ(KeyValue(command.keys, "m"), last ? 0 : 1) << "chunk " << i;
    // Format, size and number belong to the first command; a repeated key in a later chunk fails
    // this exact comparison.
    if (i > 0) {
      EXPECT_EQ(command.keys, last ? "m=0" : "m=1") << "chunk " << i << " carries only m";
    }
    EXPECT_LE(command.payload.size(), static_cast<std::size_t>(KittyChunkSize)) << "chunk " << i;
    // Chunks before the last are filled to the limit, which together with the count above fixes
    // where the payload is cut.
    if (!last) {
      EXPECT_EQ(command.payload.size(), static_cast<std::size_t>(KittyChunkSize)) << "chunk " << i;
    }
  }
}

TEST(EncodeKitty, PicturesWithTheirOwnPaletteSendItsColours) {
  PixelImage image;
  image.width = 3;
  image.height = 1;
  image.palette = {{0, 114, 178}, {213, 94, 0}, {255, 255, 255}};
  // The pixels are indices in an order unlike the palette's, so sending the palette in its own
  // order would be noticed: index 2 gives 255, 255, 255 first, then come entries 0 and 1.
  image.pixels = {2, 0, 1};
  const KittyPicture picture = DecodeKitty(EncodeKitty(image));
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.data, (std::vector<std::uint8_t>{255, 255, 255, 0, 114, 178, 213, 94, 0}));
}

TEST(EncodeKitty, APictureWithoutANumberCarriesNoIdKey) {
  const PixelImage image = RenderCanvas(SampleCanvas(), 70, 9);
  // The final argument is the picture's number; zero means none, and the i key is left out, not
  // sent as i=0.
  const KittyPicture picture = DecodeKitty(EncodeKitty(image, KittyFormat::Rgb24, KittyReplies::None, 0));
  ASSERT_EQ(picture.error, "");
  // The comma put in front lets one search find the key at the start of the list as well as after
  // another key, without matching a longer key that ends in i.
  EXPECT_EQ(("," + picture.firstKeys).find(",i="), std::string::npos) << picture.firstKeys;
  EXPECT_EQ(KeyValue(picture.firstKeys, "q"), 2);
  EXPECT_EQ(picture.data.size(), 70u * 9u * 3u);
}

TEST(KittyDeletePicture, DeletesThePictureByItsNumberQuietly) {
  const KittyPicture command = DecodeKitty(KittyDeletePicture());
  // An ASSERT, because commands[0] is read next.
  ASSERT_EQ(command.commands.size(), 1u);
  const std::string& keys = command.commands[0].keys;
  EXPECT_NE(keys.find("a=d"), std::string::npos);
  EXPECT_NE(keys.find("d=I"), std::string::npos) << "capital I also frees the data";
  EXPECT_EQ(KeyValue(keys, "i"), KittyImageId);
  EXPECT_EQ(KeyValue(keys, "q"), 2);
}

}  // namespace
}  // namespace mirvo
