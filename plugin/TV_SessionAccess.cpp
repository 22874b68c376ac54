#include "TV_SessionAccess.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<int> sessionsAlive { 0 };

void deleteSession (tv::Session* session)
{
    delete session;
    --sessionsAlive;
}

void destroySession (tv::Session* session)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        deleteSession (session);
        return;
    }

    // Another thread let go. The message thread may be delivering one of the
    // session's change messages right now, so the session goes there to be
    // destroyed. Should JUCE shut down before the call is delivered, the call is
    // dropped with JUCE's message queue and the session destroyed then, when no
    // message can be delivered any more.
    std::shared_ptr<tv::Session> owned (session, deleteSession);
    juce::MessageManager::callAsync ([owned]() mutable { owned.reset(); });
}
} // namespace

std::shared_ptr<tv::Session> TV_MakeSession()
{
    std::shared_ptr<tv::Session> session (new tv::Session(), destroySession);
    ++sessionsAlive;
    return session;
}

int TV_SessionsAlive() noexcept
{
    return sessionsAlive.load();
}

tv::Session* TV_FindSessionAddress (AAX_IEffectParameters* effectParameters)
{
    if (effectParameters == nullptr)
        return nullptr;
    unsigned char buffer[8] = {};
    uint32_t written = 0;
    if (effectParameters->GetCustomData (TV_kSessionAddressID, sizeof (buffer), buffer, &written) != AAX_SUCCESS
        || written != sizeof (buffer))
        return nullptr;
    tv::Session* session = nullptr;
    static_assert (sizeof (session) == sizeof (buffer), "the session's address travels in 8 bytes");
    std::memcpy (&session, buffer, sizeof (session));
    return session;
}

std::shared_ptr<tv::Session> TV_ShareSession (AAX_IEffectParameters* effectParameters)
{
    TV_SessionShareRequest request;
    if (effectParameters == nullptr)
        return {};
    uint32_t written = 0;
    if (effectParameters->GetCustomData (TV_kSessionShareID, (uint32_t) sizeof (request), &request, &written) != AAX_SUCCESS
        || written != sizeof (request))
        return {};
    return std::move (request.share);
}
