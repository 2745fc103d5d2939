/*
 * Turns the user's zoom choice into JUCE's global scale factor. Menu items and shortcuts end in
 * choose(), which stores the choice and calls refit(); that leads to apply() once the first window
 * is on the desktop. apply() finds the largest scale at which the windows fit, sets it and hands
 * their wanted bounds to the placement object. The choice is kept apart from the scale in force,
 * so a choice reduced for a small screen can take full effect when a later refit finds more room.
 */
#include "app/ZoomController.h"

#include "app/WindowZoom.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <limits>

namespace
{
// These ids lie below the smallest zoom step, 50, so a step's percent can serve as its own menu
// id.
constexpr int zoomInItem = 1;
constexpr int zoomOutItem = 2;
constexpr int reducedNoteItem = 3;
} // namespace

ZoomController::ZoomController(WindowPlacement& windowPlacement)
    : placement(windowPlacement)
    , choice(WindowZoom::parseSetting(AppSettings::readValue(SettingsKeys::zoom)))
{
}

int ZoomController::getPercentInForce() const
{
    // The scale may have been reduced to fit, so this need not be a step: 0.912 gives 91.
    return juce::roundToInt(juce::Desktop::getInstance().getGlobalScaleFactor() * 100.0f);
}

void ZoomController::applyBeforeFirstShow()
{
    apply();
}

void ZoomController::choose(int percent)
{
    // The choice is stored unreduced, before refit() works out what fits.
    choice = percent;
    AppSettings::writeValue(SettingsKeys::zoom, WindowZoom::formatSetting(percent));
    refit();
}

void ZoomController::refit()
{
    const auto ours = placement.windows();
    if (!ours.empty() && ours.front()->isOnDesktop())
        apply();
}

void ZoomController::apply()
{
    // Changing the scale resizes the windows' contents for a moment, and their windows ask again.
    if (applying)
        return;
    const juce::ScopedValueSetter<bool> guard(applying, true);

    using Place = WindowPlacement::Place;
    std::vector<Place> placements;
    // There is one scale for the whole desktop, so the window with the tightest fit decides.
    // Windows whose area is empty set no limit; if none does, the choice applies unreduced.
    auto fit = std::numeric_limits<double>::max();
    for (auto* window : placement.windows())
    {
        // The size that the window is to have: its content's, which may just have changed.
        auto bounds = window->getBounds();
        if (auto* content = window->getContentComponent())
        {
            const auto size =
                window->getContentComponentBorder().addedTo(content->getLocalBounds());
            bounds.setSize(size.getWidth(), size.getHeight());
        }
        const Place p{ window, bounds, WindowPlacement::screenArea(*window, false),
                       WindowPlacement::frameOf(*window) };
        if (!p.area.isEmpty())
            fit = std::min(fit, WindowZoom::fitScale({ bounds.getWidth(), bounds.getHeight() },
                                                     p.frame, p.area));
        placements.push_back(p);
    }
    if (placements.empty())
        return;

    auto& desktop = juce::Desktop::getInstance();
    const auto scale = (float) WindowZoom::effectiveScale(choice, fit);
    // The scale is already a float here, so an unchanged one compares equal and the other windows
    // are left alone.
    if (scale != desktop.getGlobalScaleFactor())
    {
        // The new scale gives every window on the desktop the logical size that its unchanged
        // native size has at that scale; each gets its own logical bounds back (ours below).
        std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>>
            others;
        // The bounds must be read before the scale changes. Safe pointers are used because a
        // component may be deleted while the scale or another component's bounds change.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* component = desktop.getComponent(i);
            if (std::none_of(placements.begin(), placements.end(),
                             [component](const Place& p) { return p.window == component; }))
                others.emplace_back(component, component->getBounds());
        }
        desktop.setGlobalScaleFactor(scale);
        for (auto& [component, bounds] : others)
            if (component != nullptr)
                component->setBounds(bounds);
    }

    // Runs with an unchanged scale too, since the content's size or the screen area may have
    // changed.
    placement.keepOnScreen(placements, scale);
}

void ZoomController::zoomIn()
{
    // Steps from the percent in force rather than the choice: with 150 chosen but reduced to 91,
    // zooming out gives 90, a visible change, where 125 would be reduced again.
    choose(WindowZoom::nextStep(getPercentInForce()));
}

void ZoomController::zoomOut()
{
    choose(WindowZoom::previousStep(getPercentInForce()));
}

juce::PopupMenu ZoomController::makeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Zoom");
    const auto add = [&menu](int id, const juce::String& text, const char* shortcut, bool ticked)
    {
        juce::PopupMenu::Item item(text);
        item.setID(id).setTicked(ticked);
        item.shortcutKeyDescription = shortcut;
        menu.addItem(item);
    };
    add(zoomInItem, "Zoom In", "Ctrl +", false);
    add(zoomOutItem, "Zoom Out", "Ctrl -", false);
    menu.addSeparator();
    // A stored choice between two steps, such as 93, ticks no item.
    for (auto step : WindowZoom::steps)
        add(step, juce::String(step) + " %", step == WindowZoom::defaultPercent ? "Ctrl 0" : "",
            step == choice);
    // The note is a disabled item, shown while the fit holds the scale below the choice.
    if (getPercentInForce() < choice)
        menu.addItem(reducedNoteItem,
                     "Reduced to " + juce::String(getPercentInForce()) + " % to fit the screen",
                     false);
    return menu;
}

void ZoomController::menuItemChosen(int itemId)
{
    // An id that is neither a zoom command nor a step, such as the 0 of a dismissed menu, changes
    // nothing.
    if (itemId == zoomInItem)
        zoomIn();
    else if (itemId == zoomOutItem)
        zoomOut();
    else if (std::find(std::begin(WindowZoom::steps), std::end(WindowZoom::steps), itemId) !=
             std::end(WindowZoom::steps))
        choose(itemId);
}

bool ZoomController::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // Returning false lets JUCE offer the key elsewhere; true marks it as used, even where the
    // zoom is already at its limit.
    switch (WindowZoom::commandForKey(key))
    {
        case WindowZoom::Command::none:
            return false;
        case WindowZoom::Command::zoomIn:
            zoomIn();
            break;
        case WindowZoom::Command::zoomOut:
            zoomOut();
            break;
        case WindowZoom::Command::actualSize:
            choose(WindowZoom::defaultPercent);
            break;
    }
    return true;
}
