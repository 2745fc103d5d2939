/*
 * Builds a popup menu from the zoom controller's items followed by an own list, and routes the
 * chosen id back to whichever side it belongs to. An own item's id is firstFreeItemId plus its
 * index in the list, which make() assigns and itemChosen() reverses, so both must keep the same
 * rule.
 */
#include "app/PanelMenu.h"

#include "app/AboutBox.h"
#include "app/ZoomController.h"

PanelMenu::PanelMenu(juce::Component& owner, ZoomController& zoomController)
    : panel(owner)
    , zoom(zoomController)
{
    add(AboutBox::title, [this] { AboutBox::show(&panel); });
}

void PanelMenu::add(const juce::String& text, std::function<void()> action,
                    const juce::String& shortcut)
{
    items.push_back({ text, std::move(action), shortcut });
}

void PanelMenu::addSeparator()
{
    // Empty text is what make() recognises as a separator.
    items.push_back({ {}, [] {}, {} });
}

juce::PopupMenu PanelMenu::make() const
{
    auto menu = zoom.makeMenu();
    menu.addSeparator();
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (items[i].text.isEmpty())
        {
            menu.addSeparator();
            continue;
        }
        juce::PopupMenu::Item item(items[i].text);
        // Separators use up an index too: with one at index 1, the item after it gets
        // firstFreeItemId + 2.
        item.setID(ZoomController::firstFreeItemId + (int) i);
        item.shortcutKeyDescription = items[i].shortcut;
        menu.addItem(item);
    }
    return menu;
}

void PanelMenu::itemChosen(int itemId)
{
    const auto index = (size_t) (itemId - ZoomController::firstFreeItemId);
    if (itemId >= ZoomController::firstFreeItemId && index < items.size())
        items[index].action();
    else
        zoom.menuItemChosen(itemId);
}

void PanelMenu::show()
{
    make().showMenuAsync(
        juce::PopupMenu::Options().withMousePosition(),
        [owner = juce::Component::SafePointer<juce::Component>(&panel), this](int itemId)
        {
            // The panel owns this menu.
            if (owner != nullptr)
                itemChosen(itemId);
        });
}
