#include "matrix/KovButton.h"

#include "matrix/KovButtonAccessibility.h"

#include "KovBinaryData.h"

KovButton::KovButton()
    : juce::Button({})
    , image(juce::ImageCache::getFromMemory(KovBinaryData::led_strip_png,
                                            KovBinaryData::led_strip_pngSize))
    , image2x(juce::ImageCache::getFromMemory(KovBinaryData::led_strip2x_png,
                                              KovBinaryData::led_strip2x_pngSize))
{
    setSize(tileWidth, tileHeight);
}

KovButton::~KovButton() = default;

void KovButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.fillAll(juce::Colours::black);

    // Above 1 the 2 x tile is scaled down rather than the 1 x tile up, so nothing blurs; at 2 x
    // its pixels land one to one on the screen's.
    const bool sharp =
        g.getInternalContext().getPhysicalPixelScaleFactor() > 1.0f && image2x.isValid();
    const auto& strip = sharp ? image2x : image;
    if (strip.isValid())
    {
        const int density = sharp ? 2 : 1;
        // The left edge of the colour's tile, in the chosen strip's pixels.
        const auto sourceX = (int) ((strip.getWidth() / tileWidth) * colour * tileWidth * 0.25);
        g.drawImage(strip, 0, 0, tileWidth, tileHeight, sourceX, 0, tileWidth * density,
                    tileHeight * density, false);
    }

    if (held)
    {
        // The tile's frame is four rings of one pixel; the mark covers the fill's outer two.
        constexpr int frame = 4, ring = 2;
        g.setColour(ringColour);
        g.drawRect(frame, frame, tileWidth - 2 * frame, tileHeight - 2 * frame, ring);
    }
}

void KovButton::setHeld(bool shouldShowRing)
{
    if (held == shouldShowRing)
        return;
    held = shouldShowRing;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> KovButton::createAccessibilityHandler()
{
    return std::make_unique<KovButtonAccessibility>(*this);
}
