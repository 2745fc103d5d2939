#include "matrix/KovButton.h"

#include "KovBinaryData.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour rings[] = { juce::Colour(121, 121, 121), juce::Colour(66, 66, 66),
                               juce::Colour(192, 192, 192), juce::Colour(214, 214, 214) };
const juce::Colour fills[] = { juce::Colour(66, 66, 66), juce::Colour(30, 253, 0),
                               juce::Colour(248, 32, 27), juce::Colour(250, 255, 13) };

/** Checks a 40 x 40 tile whose top-left corner is at (x0, 0): the four rings and the fill. */
void expectTile(const juce::Image& image, int x0, int tile)
{
    for (int ring = 0; ring < 4; ++ring)
    {
        const int lo = ring, hi = 39 - ring;
        for (auto [x, y] : { std::pair{ lo, lo },
                             { hi, lo },
                             { lo, hi },
                             { hi, hi },
                             { 20, lo },
                             { lo, 20 },
                             { hi, 20 },
                             { 20, hi } })
            EXPECT_EQ(image.getPixelAt(x0 + x, y), rings[ring])
                << "tile " << tile << " ring " << ring << " at " << x << "," << y;
    }
    for (auto [x, y] : { std::pair{ 4, 4 }, { 35, 4 }, { 4, 35 }, { 35, 35 }, { 20, 20 } })
        EXPECT_EQ(image.getPixelAt(x0 + x, y), fills[tile])
            << "tile " << tile << " fill at " << x << "," << y;
}

TEST(LedStrip, EmbeddedImageHoldsTheFourTiles)
{
    const auto image = juce::ImageFileFormat::loadFrom(KovBinaryData::led_strip_png,
                                                       (size_t) KovBinaryData::led_strip_pngSize);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 160);
    EXPECT_EQ(image.getHeight(), 40);
    EXPECT_TRUE(image.hasAlphaChannel());

    for (int tile = 0; tile < 4; ++tile)
        expectTile(image, 40 * tile, tile);

    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 255) << x << "," << y;
}

TEST(KovButton, NewButtonIsOffAnd40Square)
{
    KovButton button;
    EXPECT_EQ(button.colour, 0);
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    EXPECT_TRUE(button.image.isValid());

    KovButton other;
    EXPECT_EQ(button.image.getPixelData(), other.image.getPixelData())
        << "one shared decoded image";
}

TEST(KovButton, PaintsTheTileOfItsColourWhateverTheMouseDoes)
{
    KovButton button;
    for (int colour = 0; colour < 4; ++colour)
    {
        button.colour = colour;
        for (auto [over, down] : { std::pair{ false, false }, { true, false }, { true, true } })
        {
            juce::Image image(juce::Image::ARGB, 40, 40, true);
            juce::Graphics g(image);
            button.paintButton(g, over, down);
            expectTile(image, 0, colour);
        }
    }
}
} // namespace
