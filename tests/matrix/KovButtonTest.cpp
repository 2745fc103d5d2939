#include "matrix/KovButton.h"

#include "KovBinaryData.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour rings[] = { juce::Colour(121, 121, 121), juce::Colour(66, 66, 66),
                               juce::Colour(192, 192, 192), juce::Colour(214, 214, 214) };
const juce::Colour fills[] = { juce::Colour(66, 66, 66), juce::Colour(30, 253, 0),
                               juce::Colour(248, 32, 27), juce::Colour(250, 255, 13) };

/** The embedded strip drawn at `density` pixels per button pixel (1 or 2), decoded afresh. */
juce::Image loadStrip(int density)
{
    return density == 2
               ? juce::ImageFileFormat::loadFrom(KovBinaryData::led_strip2x_png,
                                                 (size_t) KovBinaryData::led_strip2x_pngSize)
               : juce::ImageFileFormat::loadFrom(KovBinaryData::led_strip_png,
                                                 (size_t) KovBinaryData::led_strip_pngSize);
}

/** Checks a tile of 40 x 40 button pixels drawn at `density` pixels each, whose top-left corner
    is at (x0, 0): the four rings, each `density` pixels wide, and the fill. */
void expectTile(const juce::Image& image, int x0, int tile, int density = 1)
{
    const int side = 40 * density, mid = side / 2;
    for (int ring = 0; ring < 4; ++ring)
        for (int lo = ring * density; lo < (ring + 1) * density; ++lo)
        {
            const int hi = side - 1 - lo;
            for (auto [x, y] : { std::pair{ lo, lo },
                                 { hi, lo },
                                 { lo, hi },
                                 { hi, hi },
                                 { mid, lo },
                                 { lo, mid },
                                 { hi, mid },
                                 { mid, hi } })
                EXPECT_EQ(image.getPixelAt(x0 + x, y), rings[ring])
                    << "tile " << tile << " ring " << ring << " at " << x << "," << y;
        }
    const int in = 4 * density, out = side - 1 - in;
    for (auto [x, y] :
         { std::pair{ in, in }, { out, in }, { in, out }, { out, out }, { mid, mid } })
        EXPECT_EQ(image.getPixelAt(x0 + x, y), fills[tile])
            << "tile " << tile << " fill at " << x << "," << y;
}

/** The button painted at `scale` screen pixels per button pixel. */
juce::Image paintAt(KovButton& button, float scale)
{
    const int side = juce::roundToInt(40 * scale);
    juce::Image image(juce::Image::ARGB, side, side, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        button.paintButton(g, false, false);
    }
    return image;
}

TEST(LedStrip, EmbeddedImagesHoldTheFourTiles)
{
    for (int density : { 1, 2 })
    {
        SCOPED_TRACE("strip at " + std::to_string(density) + " x");
        const auto image = loadStrip(density);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 160 * density);
        EXPECT_EQ(image.getHeight(), 40 * density);
        EXPECT_TRUE(image.hasAlphaChannel());

        for (int tile = 0; tile < 4; ++tile)
            expectTile(image, 40 * density * tile, tile, density);

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 255) << x << "," << y;
    }
}

TEST(KovButton, NewButtonIsOffAnd40Square)
{
    KovButton button;
    EXPECT_EQ(button.colour, 0);
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    EXPECT_TRUE(button.image.isValid());
    EXPECT_TRUE(button.image2x.isValid());

    KovButton other;
    EXPECT_EQ(button.image.getPixelData(), other.image.getPixelData())
        << "one shared decoded image";
    EXPECT_EQ(button.image2x.getPixelData(), other.image2x.getPixelData())
        << "one shared decoded 2 x image";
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

// At 1 x and 2 x every output pixel is the strip's own pixel for that density: nothing is
// resampled, so a zoomed or high-density button is as sharp as one at 100 %.
TEST(KovButton, PaintsTheStripOfItsScalePixelForPixel)
{
    KovButton button;
    for (int scale : { 1, 2 })
    {
        const auto strip = loadStrip(scale);
        const int side = 40 * scale;
        for (int colour = 0; colour < 4; ++colour)
        {
            button.colour = colour;
            const auto image = paintAt(button, (float) scale);
            for (int x = 0; x < side; ++x)
                for (int y = 0; y < side; ++y)
                    ASSERT_EQ(image.getPixelAt(x, y), strip.getPixelAt(side * colour + x, y))
                        << "scale " << scale << " colour " << colour << " at " << x << "," << y;
        }
    }
}

// The held ring covers the two outer pixel rings of the fill, at 1 x and at 2 x; every other pixel
// is the strip's, and no tile has the ring's colour.
TEST(KovButton, HeldRingLiesJustInsideTheFrameInAColourNoTileHas)
{
    KovButton button;
    for (int scale : { 1, 2 })
    {
        const auto strip = loadStrip(scale);
        for (int x = 0; x < strip.getWidth(); ++x)
            for (int y = 0; y < strip.getHeight(); ++y)
                ASSERT_NE(strip.getPixelAt(x, y), KovButton::ringColour) << x << "," << y;

        const int side = 40 * scale;
        const auto inRing = [scale](int x, int y)
        {
            const auto band = [scale](int v) { return v >= 4 * scale && v < 36 * scale; };
            const auto edge = [scale](int v) { return v < 6 * scale || v >= 34 * scale; };
            return band(x) && band(y) && (edge(x) || edge(y));
        };
        for (int colour = 0; colour < 4; ++colour)
            for (bool held : { true, false })
            {
                button.colour = colour;
                button.setHeld(held);
                const auto image = paintAt(button, (float) scale);
                for (int x = 0; x < side; ++x)
                    for (int y = 0; y < side; ++y)
                        ASSERT_EQ(image.getPixelAt(x, y),
                                  held && inRing(x, y) ? KovButton::ringColour
                                                       : strip.getPixelAt(side * colour + x, y))
                            << "scale " << scale << " colour " << colour << " held " << held
                            << " at " << x << "," << y;
            }
    }
}

// Between 1 x and 2 x the 2 x tile is scaled down: the fill covers its whole scaled square in its
// own colour. Scaled up from the 1 x tile, its edge would blend into the innermost ring.
TEST(KovButton, FillHasNoBlendedEdgeBetweenOneAndTwoTimes)
{
    KovButton button;
    for (float scale : { 1.25f, 1.5f, 1.75f })
    {
        const int lo = juce::roundToInt(4 * scale), hi = juce::roundToInt(36 * scale);
        for (int colour = 0; colour < 4; ++colour)
        {
            button.colour = colour;
            const auto image = paintAt(button, scale);
            for (int x = lo; x < hi; ++x)
                for (int y = lo; y < hi; ++y)
                    ASSERT_EQ(image.getPixelAt(x, y), fills[colour])
                        << "scale " << scale << " colour " << colour << " at " << x << "," << y;
        }
    }
}
} // namespace
