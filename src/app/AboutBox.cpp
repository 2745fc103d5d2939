/*
 * Builds the About text afresh on each call, joining CommandLine's version line to fixed wording
 * and two paths, and hands it to JUCE's asynchronous message box.
 */
#include "app/AboutBox.h"

#include "app/CommandLine.h"
#include "settings/AppSettings.h"

namespace AboutBox
{
juce::String text()
{
    const auto* settings = AppSettings::getSettingsFile();
    // With no settings file the pointer is null, so the path gives way to a short reason and the
    // rest of the text stays the same.
    return CommandLine::versionText() +
           "\nA button/LED matrix control surface for MIDI step sequencers.\n"
           "\n"
           "Licence: GNU General Public License, version 3 (GPL-3.0).\n"
           "Built on JUCE under its GPL terms.\n"
           "\n"
           "Settings file: " +
           (settings != nullptr ? settings->getFile().getFullPathName()
                                : juce::String("none (it cannot be opened)")) +
           "\nDocumentation: " + KOV_DOC_DIR + "/README.md and \"man kov\"";
}

void show(juce::Component* associatedComponent)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, text(), "OK",
                                           associatedComponent);
}
} // namespace AboutBox
