/*
 * Keeps one service registered in an Avahi entry group for as long as it is wanted. publish()
 * creates the group, addAndCommit() fills and commits it, and groupStateChanged() receives the
 * outcome later. The wanted service and the announcing flag survive a stop of the daemon, while
 * the group does not, so zeroconfRunning() can publish again from them. Failures go through
 * fail(), which frees the group and reports from a later message.
 */
#include "zeroconf/ZeroconfAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <memory>

namespace
{
/** Names taken on this machine are skipped at once, without asking the network; this bounds
    how many are tried in one go. */
constexpr int maxLocalRenames = 100;

struct StringListDeleter
{
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using StringList = std::unique_ptr<AvahiStringList, StringListDeleter>;

/** The TXT strings as Avahi's list, which puts them on the wire in the order given. */
StringList toStringList(const juce::StringArray& txt)
{
    AvahiStringList* list = nullptr;
    for (const auto& entry : txt)
        list = avahi_string_list_add(list, entry.toRawUTF8());
    // An empty array leaves the list null, which unique_ptr does not pass to the deleter.
    return StringList(list);
}

juce::String alternativeName(const juce::String& name)
{
    char* next = avahi_alternative_service_name(name.toRawUTF8());
    // Copied before the buffer goes back to Avahi's own allocator.
    const auto result = juce::String::fromUTF8(next);
    avahi_free(next);
    return result;
}

/** name cut, at a character's boundary, to what DNS-SD allows. */
juce::String fitName(juce::String name)
{
    // Whole characters are dropped, so the result can be shorter than the limit: 64 bytes ending
    // in a two-byte character become 62.
    while ((int) name.getNumBytesAsUTF8() > ZeroconfAnnouncer::maxNameBytes)
        name = name.dropLastCharacters(1);
    return name;
}
} // namespace

struct ZeroconfAnnouncer::Callbacks
{
    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
    {
        // The state travels as an int because the header does not include Avahi's enum.
        static_cast<ZeroconfAnnouncer*>(userdata)->groupStateChanged(group, (int) state);
    }
};

ZeroconfAnnouncer::ZeroconfAnnouncer(ZeroconfClient& zeroconfClient, Listener& announcerListener)
    : client(zeroconfClient)
    , listener(announcerListener)
{
    client.addUser(*this);
}

ZeroconfAnnouncer::~ZeroconfAnnouncer()
{
    // Withdrawn while still a user of the client, since freeGroup() calls back into it.
    withdraw();
    client.removeUser(*this);
}

void ZeroconfAnnouncer::announce(const ZeroconfService& service)
{
    withdraw();
    wanted = service;
    wanted.name = fitName(service.name);
    announcing = true;
    if (auto* running = client.getRunningClient())
        publish(running);
}

void ZeroconfAnnouncer::setTxt(const juce::StringArray& txt)
{
    wanted.txt = txt;
    // Without a running client (the daemon just went) the next announcement takes the TXT.
    if (group == nullptr || client.getRunningClient() == nullptr ||
        avahi_entry_group_is_empty(group))
        return;
    // The update has to name the service as registered, hence candidate, which may differ from
    // wanted.name after a clash.
    const auto list = toStringList(txt);
    if (avahi_entry_group_update_service_txt_strlst(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, (AvahiPublishFlags) 0,
            candidate.toRawUTF8(), wanted.type.toRawUTF8(), nullptr, list.get()) >= 0)
        return;
    // The in-place update was refused, so the group is emptied and filled again, still under
    // candidate. The service does not count as established until Avahi says so anew.
    avahi_entry_group_reset(group);
    nameInUse.clear();
    addAndCommit();
}

void ZeroconfAnnouncer::withdraw()
{
    announcing = false;
    // A failure of the service being withdrawn must not reach the listener after this call.
    cancelPendingUpdate();
    failure.clear();
    freeGroup();
}

void ZeroconfAnnouncer::zeroconfRunning(AvahiClient* running)
{
    // An existing group means the service is already registered or on its way, and a second one
    // would clash with it.
    if (announcing && group == nullptr)
        publish(running);
}

void ZeroconfAnnouncer::zeroconfStopped()
{
    freeGroup();
}

bool ZeroconfAnnouncer::announces(const juce::String& name, const juce::String& type) const
{
    // Compares with candidate, not nameInUse, so the answer is already true while the registration
    // is under way.
    return group != nullptr && name == candidate && type == wanted.type;
}

void ZeroconfAnnouncer::publish(AvahiClient* running)
{
    candidate = wanted.name;
    group = avahi_entry_group_new(running, Callbacks::group, this);
    if (group == nullptr)
    {
        fail(avahi_strerror(avahi_client_errno(running)));
        return;
    }
    addAndCommit();
}

void ZeroconfAnnouncer::addAndCommit()
{
    const auto txt = toStringList(wanted.txt);
    for (int renames = 0;; ++renames)
    {
        const int result = avahi_entry_group_add_service_strlst(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, (AvahiPublishFlags) 0,
            candidate.toRawUTF8(), wanted.type.toRawUTF8(), nullptr, nullptr,
            (uint16_t) wanted.port, txt.get());
        // Up to 100 renames are made, so the 101st collision falls through to the error branch
        // below and ends the loop.
        if (result == AVAHI_ERR_COLLISION && renames < maxLocalRenames)
        {
            candidate = alternativeName(candidate);
            continue;
        }
        if (result < 0)
        {
            fail(avahi_strerror(result));
            return;
        }
        break;
    }
    // By now group and candidate give announces() its new answer, before the network can show the
    // service.
    client.ownServicesChanged();
    // Success here only means that the registration has begun; groupStateChanged() hears how it
    // ends.
    if (const int result = avahi_entry_group_commit(group); result < 0)
        fail(avahi_strerror(result));
}

void ZeroconfAnnouncer::groupStateChanged(AvahiEntryGroup* changed, int state)
{
    // Avahi may call back before avahi_entry_group_new() has returned, when the member is not yet
    // set.
    group = changed;
    switch (state)
    {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            nameInUse = candidate;
            listener.zeroconfAnnounced(nameInUse);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host on the network has the name.
            candidate = alternativeName(candidate);
            // The reset empties the group, so that the service can be added again under the new
            // name.
            avahi_entry_group_reset(changed);
            addAndCommit();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            // The error text is read before fail() runs, because fail() frees the group.
            fail(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(changed))));
            break;
        default:
            break;
    }
}

void ZeroconfAnnouncer::fail(const juce::String& cause)
{
    freeGroup();
    failure = cause;
    // Deferred because fail() can run inside announce() or setTxt(), and the listener is not to be
    // called from there.
    triggerAsyncUpdate();
}

void ZeroconfAnnouncer::freeGroup()
{
    nameInUse.clear();
    if (group == nullptr)
        return;
    avahi_entry_group_free(group);
    // Cleared before the client is told, so that announces() already answers false.
    group = nullptr;
    client.ownServicesChanged();
}

void ZeroconfAnnouncer::handleAsyncUpdate()
{
    // The cause is taken out of the member first, so a listener that calls announce() or
    // withdraw() from here does not clear the string it was given.
    listener.zeroconfAnnouncementFailed(std::exchange(failure, {}));
}
