#include "app/WindowPlacement.h"

#include "app/WindowZoom.h"
#include "app/X11Desktop.h"
#include "matrix/KovClass.h"
#include "settings/AppSettings.h"

#include <algorithm>

namespace
{
constexpr int zoomInItem = 1;
constexpr int zoomOutItem = 2;
constexpr int reducedNoteItem = 3;

/** The part of the monitor that the desktop's work area leaves to windows, in screen pixels;
    empty without a display. */
juce::Rectangle<int> workAreaOf(const juce::Displays::Display* display)
{
    if (display == nullptr)
        return {};
    // JUCE 7.0.5 gives the whole monitor as its user area on Linux, panels included.
    const auto monitor =
        (display->userArea.toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor())
            .toNearestInt();
    if (const auto work = X11Desktop::getInstance()->workArea())
        if (const auto both = monitor.getIntersection(*work); !both.isEmpty())
            return both;
    return monitor;
}

/** The work area of the monitor that holds most of a rectangle of screen pixels, or the
    nearest one. */
juce::Rectangle<int> screenAreaAround(juce::Rectangle<int> screen, float scale)
{
    return workAreaOf(juce::Desktop::getInstance().getDisplays().getDisplayForRect(
        (screen.toFloat() / scale).toNearestInt()));
}

/** The size on the screen of a window of this logical size, as a rectangle at the origin. */
juce::Rectangle<int> screenSize(juce::Rectangle<int> logical, float scale)
{
    // As the desktop converts a window's bounds to its native window's.
    return { juce::roundToInt((float) logical.getWidth() * scale),
             juce::roundToInt((float) logical.getHeight() * scale) };
}

/** A rectangle of logical pixels in screen pixels at scale. */
juce::Rectangle<int> onScreen(juce::Rectangle<int> logical, float scale)
{
    return (logical.toFloat() * scale).toNearestInt();
}
} // namespace

WindowPlacement::WindowPlacement(juce::Component& content, juce::ResizableWindow& extCtrl,
                                 std::function<void()> rescale)
    : mainContent(content)
    , extCtrlWindow(extCtrl)
    , beforePlacing(std::move(rescale))
{
}

WindowPlacement::~WindowPlacement()
{
    for (const auto& r : remembered)
        r.window->removeComponentListener(this);
}

void WindowPlacement::rememberPlace(juce::ResizableWindow& window, const juce::String& settingsKey)
{
    remembered.push_back({ &window, settingsKey });
    window.addComponentListener(this);
}

const WindowPlacement::Remembered*
WindowPlacement::findRemembered(const juce::Component& window) const
{
    for (const auto& r : remembered)
        if (r.window == &window)
            return &r;
    return nullptr;
}

std::vector<juce::ResizableWindow*> WindowPlacement::windows() const
{
    if (auto* mainWindow = mainContent.findParentComponentOfClass<juce::ResizableWindow>())
        return { mainWindow, &extCtrlWindow };
    return {};
}

juce::Rectangle<int> WindowPlacement::screenArea(const juce::Component& window, bool mainMonitor)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    return workAreaOf(mainMonitor || !window.isOnDesktop()
                          ? displays.getPrimaryDisplay()
                          : displays.getDisplayForRect(window.getScreenBounds()));
}

juce::BorderSize<int> WindowPlacement::frameOf(const juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto frame = X11Desktop::getInstance()->frameExtents(*peer))
            return *frame;
    return WindowZoom::frameAllowance;
}

void WindowPlacement::placeNewWindow(juce::Component& window)
{
    // The window manager tells the frame before the window is mapped; where it is larger than
    // the allowance that the scale was chosen with, the scale is chosen again.
    if (auto* peer = window.getPeer())
        X11Desktop::getInstance()->requestFrameExtents(*peer);
    beforePlacing();

    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    if (placeRemembered(window, scale))
        return;
    const auto bounds = window.getBounds();
    const auto size = screenSize(bounds, scale);
    const auto frame = frameOf(window);
    const auto ours = windows();
    auto client = WindowZoom::centredOnArea({ size.getWidth(), size.getHeight() }, frame,
                                            screenArea(window, true));
    if (!ours.empty() && &window != ours.front() && ours.front()->isShowing())
    {
        auto& main = *ours.front();
        if (auto* mainPeer = main.getPeer())
        {
            const auto mainClient = mainPeer->getBounds();
            client = WindowZoom::besideMainWindow(
                frameOf(main).addedTo(mainClient),
                onScreen(matrixBounds(main), scale) + mainClient.getPosition(),
                { size.getWidth(), size.getHeight() }, frame, screenArea(main, false));
        }
    }
    placeAt(window, bounds, client.getTopLeft(), scale);
}

bool WindowPlacement::placeRemembered(juce::Component& window, float scale)
{
    const auto* r = findRemembered(window);
    const auto stored = r != nullptr
                            ? WindowZoom::parsePlace(AppSettings::readValue(r->settingsKey))
                            : std::nullopt;
    if (!stored)
        return false;

    const auto frame = frameOf(window);
    const auto area = screenAreaAround(*stored, scale);
    auto bounds = window.getBounds();
    if (r->window->isResizable())
    {
        // The stored size, within the window's limits and, where it can be, the work area.
        const auto* limits = r->window->getConstrainer();
        const auto logical = [scale](int screen)
        { return juce::roundToInt((float) screen / scale); };
        const auto fitted = [&](int size, int room, int least, int most)
        { return juce::jmax(least, juce::jmin(logical(size), logical(room), most)); };
        bounds.setSize(fitted(stored->getWidth(), area.getWidth() - frame.getLeftAndRight(),
                              limits->getMinimumWidth(), limits->getMaximumWidth()),
                       fitted(stored->getHeight(), area.getHeight() - frame.getTopAndBottom(),
                              limits->getMinimumHeight(), limits->getMaximumHeight()));
    }
    const auto client = WindowZoom::keptOnArea(
        screenSize(bounds, scale).withPosition(stored->getPosition()), frame, area);
    placeAt(window, bounds, client.getTopLeft(), scale);
    return true;
}

void WindowPlacement::storePlace(juce::Component& window)
{
    const auto* r = findRemembered(window);
    auto* peer = window.getPeer();
    if (r == nullptr || peer == nullptr || !window.isShowing())
        return;
    const auto client = peer->getBounds();
    AppSettings::writeValue(r->settingsKey, WindowZoom::formatPlace(client.withPosition(
                                                intendedTopLeft(window, client.getTopLeft()))));
}

void WindowPlacement::componentMovedOrResized(juce::Component& window, bool, bool)
{
    storePlace(window);
}

void WindowPlacement::componentVisibilityChanged(juce::Component& window)
{
    storePlace(window);
}

void WindowPlacement::componentBeingDeleted(juce::Component& window)
{
    window.removeComponentListener(this);
    remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                    [&window](const Remembered& r) { return r.window == &window; }),
                     remembered.end());
}

juce::Rectangle<int> WindowPlacement::matrixBounds(const juce::Component& mainWindow) const
{
    for (auto* child : mainContent.getChildren())
        if (dynamic_cast<KovClass*>(child) != nullptr)
            return mainWindow.getLocalArea(child, child->getLocalBounds());
    return mainWindow.getLocalArea(&mainContent, mainContent.getLocalBounds());
}

void WindowPlacement::placeAt(juce::Component& window, juce::Rectangle<int> logical,
                              juce::Point<int> screenTopLeft, float scale)
{
    auto* peer = window.getPeer();
    // The window manager takes a requested position as the frame's (the default gravity).
    // JUCE subtracts the frame itself once it has read it; until then it is done here.
    juce::Point<int> frameOffset;
    if (peer != nullptr)
    {
        const auto known = peer->getFrameSizeIfPresent();
        if (!known || known->isEmpty())
            if (const auto frame = X11Desktop::getInstance()->frameExtents(*peer))
                frameOffset = { frame->getLeft(), frame->getTop() };
    }
    const auto requested = screenTopLeft - frameOffset;
    window.setBounds(WindowZoom::logicalCoordinate(requested.x, scale),
                     WindowZoom::logicalCoordinate(requested.y, scale), logical.getWidth(),
                     logical.getHeight());
    aims.erase(std::remove_if(aims.begin(), aims.end(),
                              [&window](const Aim& aim) { return aim.window == &window; }),
               aims.end());
    // The native window's position, which JUCE reports in screen pixels.
    if (peer != nullptr)
        aims.push_back({ &window, screenTopLeft, peer->getBounds().getTopLeft() + frameOffset });
}

juce::Point<int> WindowPlacement::intendedTopLeft(const juce::Component& window,
                                                  juce::Point<int> actual) const
{
    for (const auto& aim : aims)
        if (aim.window == &window && aim.landed == actual)
            return aim.aimed;
    return actual;
}

void WindowPlacement::keepOnScreen(const std::vector<Place>& places, float scale)
{
    for (const auto& p : places)
        if (auto* peer = p.window->getPeer())
        {
            const auto client =
                screenSize(p.bounds, scale)
                    .withPosition(intendedTopLeft(*p.window, peer->getBounds().getTopLeft()));
            placeAt(*p.window, p.bounds,
                    WindowZoom::keptOnArea(client, p.frame, p.area).getTopLeft(), scale);
        }
}
