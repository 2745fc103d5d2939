#include "widgets/PaintBufferKeeper.h"

/** One watched component: follows its native window, which JUCE replaces when the window goes on
    the desktop again or changes its title bar, and deletes without telling when it leaves it. */
struct PaintBufferKeeper::Watch : private juce::ComponentListener,
                                  private juce::ComponentPeer::VBlankListener
{
    explicit Watch(juce::Component& watched)
        : component(&watched)
    {
        watched.addComponentListener(this);
        follow();
    }

    ~Watch() override
    {
        if (component != nullptr)
            component->removeComponentListener(this);
        attach(nullptr);
    }

    void follow() { attach(component != nullptr ? component->getPeer() : nullptr); }

    void attach(juce::ComponentPeer* newPeer)
    {
        if (newPeer == peer)
            return;
        if (peer != nullptr && juce::ComponentPeer::isValidPeer(peer))
            peer->removeVBlankListener(this);
        peer = newPeer;
        if (peer != nullptr)
            peer->addVBlankListener(this);
    }

    void componentParentHierarchyChanged(juce::Component&) override { follow(); }

    void componentBeingDeleted(juce::Component&) override
    {
        component->removeComponentListener(this);
        component = nullptr;
        attach(nullptr);
    }

    void onVBlank() override
    {
        // Paints what is pending, if anything, and marks the buffer as used either way.
        peer->performAnyPendingRepaintsNow();
    }

    juce::Component* component;
    juce::ComponentPeer* peer = nullptr;
};

PaintBufferKeeper::PaintBufferKeeper() = default;
PaintBufferKeeper::~PaintBufferKeeper() = default;

void PaintBufferKeeper::watch(juce::Component& component)
{
    watches.push_back(std::make_unique<Watch>(component));
}
