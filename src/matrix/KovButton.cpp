#include "matrix/KovButton.h"

#include "KovBinaryData.h"

KovButton::KovButton()
    : juce::Button({})
    , image(juce::ImageCache::getFromMemory(KovBinaryData::led_strip_png,
                                            KovBinaryData::led_strip_pngSize))
{
    setSize(tileWidth, tileHeight);
}

KovButton::~KovButton() = default;

void KovButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.fillAll(juce::Colours::black);

    if (!image.isValid())
        return;

    const auto sourceX = (int) ((image.getWidth() / tileWidth) * colour * tileWidth * 0.25);
    g.drawImage(image, 0, 0, tileWidth, tileHeight, sourceX, 0, tileWidth, tileHeight, false);
}
