#pragma once

#include <juce_core/juce_core.h>

/** What the web surface tells the view that feeds it. Every call comes on the message thread,
    from the message loop, never from inside a call into the server. Pages are numbered from 1
    in the order they open; peer is the address the page connects from, e.g. "192.168.1.23". */
class WebSurfaceListener
{
public:
    virtual void webPageOpened(int page, const juce::String& peer) = 0;

    /** The page has gone: closed, reloaded, lost, or ended by the surface, in which case cause
        says why ("it sent a message over 4096 bytes"); empty when the page went by itself.
        The releases of the buttons it held have been reported before. */
    virtual void webPageClosed(int page, const juce::String& peer, const juce::String& cause) = 0;

    /** A button of a shown cell (x 0-17, y 0-16) went down or up on a page. A page presses a
        cell at most once until it releases it; when it goes away, or a layout change hides a
        cell it holds, its releases come in the order of its presses. */
    virtual void webButtonPressed(int page, int x, int y) = 0;
    virtual void webButtonReleased(int page, int x, int y) = 0;

    /** A request was turned away; cause says why, e.g. "no valid key". */
    virtual void webRequestRefused(const juce::String& peer, const juce::String& cause) = 0;

protected:
    ~WebSurfaceListener() = default;
};
