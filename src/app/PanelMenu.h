#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ZoomController;

/** The menu that a right-click on the control panel opens: the zoom's items, then the panel's
    own, each with what it does: "About KOV" and whatever add() appends below it. Message
    thread. */
class PanelMenu
{
public:
    /** panel is where the menu opens and what the About box belongs to; both must outlive
        this. */
    PanelMenu(juce::Component& panel, ZoomController& zoom);

    /** Appends an item below the others; action runs when it is chosen. shortcut is the hint
        shown beside it, e.g. "Ctrl + M", for a key that does the same. */
    void add(const juce::String& text, std::function<void()> action,
             const juce::String& shortcut = {});

    /** Appends a separator line below the items so far. */
    void addSeparator();

    /** The menu as it stands now (the zoom's items show the zoom in force). */
    juce::PopupMenu make() const;

    /** Carries out the item with this id; 0 (the menu dismissed) does nothing. */
    void itemChosen(int itemId);

    /** Opens the menu at the mouse position and returns at once. */
    void show();

private:
    juce::Component& panel;
    ZoomController& zoom;

    struct Item
    {
        juce::String text; // empty for a separator
        std::function<void()> action;
        juce::String shortcut;
    };
    std::vector<Item> items;

    JUCE_DECLARE_NON_COPYABLE(PanelMenu)
};
