/*
 * Checks the sixel encoding by decoding its output with DecodeSixel and comparing colour
 * registers, not just colours, with the palette indices of the source image. The sized tests cover
 * whole and partial bands of six rows. The others look at the register definitions, at the length
 * of the output for a nearly empty picture, and at a picture that brings its own palette.
 */
#include "platform/graphics/sixel_encoder.h"

#include <gtest/gtest.h>

#include "platform/graphics/picture_decoders.h"

namespace mirvo {
namespace {

using testing::DecodeSixel;
using testing::SampleCanvas;
using testing::SixelPicture;

struct SixelSize {
  int width, height;
  // Gives GoogleTest a readable form of the parameter for its failure output.
  friend void PrintTo(const SixelSize& c, std::ostream* out) { *out << c.width << " x " << c.height; }
};

class EncodeSixelTest : public ::testing::TestWithParam<SixelSize> {};

// Full size, reduced, a height that ends in a partial band, and the
// smallest picture.
INSTANTIATE_TEST_SUITE_P(Sizes, EncodeSixelTest,
                         ::testing::Values(SixelSize{640, 480}, SixelSize{512, 384}, SixelSize{333, 251},
                                           SixelSize{1, 1}, SixelSize{7, 5}));

// A band is six rows high, so 480 rows make 80 full bands, while 251 rows make 41 bands and a rest
// of 5. The sizes 1 x 1 and 7 x 5 consist of one partial band, and the decoded height must still
// be the exact one, not rounded up to six.
TEST_P(EncodeSixelTest, DecodesToTheSamePixels) {
  const auto [width, height] = GetParam();
  const PixelImage image = RenderCanvas(SampleCanvas(), width, height);
  const SixelPicture picture = DecodeSixel(EncodeSixel(image));
  ASSERT_EQ(picture.error, "") << width << " x " << height;
  EXPECT_EQ(picture.aspectParameter, 9) << "1:1 pixels";
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  EXPECT_FALSE(picture.newLineAfterLastBand) << "a graphics new-line at the end moves the cursor down";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both sides are index numbers, so the encoder has to keep register n for palette entry n;
      // renumbering the registers would fail here even if the colours looked right.
      ASSERT_EQ(picture.At(x, y), image.At(x, y)) << width << " x " << height << " at (" << x << "," << y << ")";
    }
  }
}

TEST(EncodeSixel, DefinesTheRegistersAsThePaletteInPercent) {
  // The sample drawing has to use all sixteen colours at this size, because registers 0 to 15 are
  // expected to be defined below.
  const PixelImage image = RenderCanvas(SampleCanvas(), 640, 480);
  const SixelPicture picture = DecodeSixel(EncodeSixel(image));
  ASSERT_EQ(picture.error, "");
  for (int c = 0; c < 16; ++c) {
    ASSERT_TRUE(picture.defined[static_cast<std::size_t>(c)]) << "register " << c;
    const Rgb rgb = PaletteColor(c);
    const auto& p = picture.percent[static_cast<std::size_t>(c)];
    // 0x55 and 0xAA are a third and two thirds of full intensity.
    for (int i = 0; i < 3; ++i) {
      const int channel = i == 0 ? rgb.r : i == 1 ? rgb.g : rgb.b;
      // Sixel gives intensities from 0 to 100, rounded to nearest here: 0x55 is 85 of 255, 33.3
      // percent, so 33; 0xAA is 170 of 255, 66.7 percent, so 67.
      const int expected = channel == 0 ? 0 : channel == 0x55 ? 33 : channel == 0xAA ? 67 : 100;
      EXPECT_EQ(p[static_cast<std::size_t>(i)], expected) << "register " << c << " channel " << i;
    }
  }
  EXPECT_FALSE(picture.defined[16]);
}

TEST(EncodeSixel, DefinesOnlyTheColoursInUseAndRunsRepeat) {
  Canvas canvas;  // all black but one red pixel
  // Row 470 lies in the band of rows 468 to 473, so a single band needs a second colour.
  canvas.PutPixel(600, 470, ColorRed);
  const std::string encoded = EncodeSixel(RenderCanvas(canvas, 640, 480));
  const SixelPicture picture = DecodeSixel(encoded);
  ASSERT_EQ(picture.error, "");
  EXPECT_TRUE(picture.defined[0]);
  EXPECT_TRUE(picture.defined[4]);
  for (int c = 1; c < 16; ++c) {
    if (c != 4) {
      EXPECT_FALSE(picture.defined[static_cast<std::size_t>(c)]) << "register " << c;
    }
  }
  EXPECT_EQ(picture.At(600, 470), ColorRed);
  // The neighbour shows that the red run stops after one pixel.
  EXPECT_EQ(picture.At(601, 470), ColorBlack);
  // 80 bands of one run each, not 640 characters per band.
  EXPECT_LT(encoded.size(), 2000u);
}

// A picture with a palette of its own: 200 colours in bands (register 199
// only in the last rows, so most bands lack most colours).
PixelImage PalettePicture(int width, int height) {
  PixelImage image;
  image.width = width;
  image.height = height;
  for (int c = 0; c < 200; ++c) {
    // Red equals the index, so no two entries are the same colour and a mixed-up register can't
    // hide behind a twin.
    image.palette.push_back(
        {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>((c * 37) % 256)});
  }
  for (int y = 0; y < height; ++y) {
    // The remainder lies in 0 to 198 and the last two rows add one, so an index never passes 199,
    // the last palette entry. Colours come in runs of three columns and shift by seven from row to
    // row: pixel (4, 2) gets 1 + 14 = 15. Neighbouring rows of a band therefore need different
    // registers at the same column.
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>((x / 3 + y * 7) % 199 + (y >= height - 2)));
  }
  return image;
}

TEST(EncodeSixel, PicturesWithTheirOwnPaletteUseItsColours) {
  // 41 rows are six full bands and five rows more, so this palette also meets a partial band.
  const PixelImage image = PalettePicture(97, 41);
  const SixelPicture picture = DecodeSixel(EncodeSixel(image));
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.width, 97);
  ASSERT_EQ(picture.height, 41);
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 97; ++x) ASSERT_EQ(picture.At(x, y), image.At(x, y)) << "(" << x << "," << y << ")";
  }
  // Entry 150 does occur in the picture, for instance at x = 9, y = 21, where 3 + 147 = 150; an
  // unused entry could not be expected to be defined.
  const Rgb c = image.palette[150];
  // Rounds to nearest in integers. Entry 150 is (150, 105, 174), which gives 59, 41 and 68
  // percent.
  const auto percent = [](int v) { return (v * 100 + 127) / 255; };
  EXPECT_TRUE(picture.defined[150]);
  EXPECT_EQ(picture.percent[150], (std::array<int, 3>{percent(c.r), percent(c.g), percent(c.b)}));
  EXPECT_FALSE(picture.defined[200]) << "beyond the palette";
}

}  // namespace
}  // namespace mirvo
