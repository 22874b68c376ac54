#pragma once

// How the components of one effect instance reach its session. The effect
// parameters own the session; the host processor and the editor host ask them
// for it through custom data, each time they need it:
//
// - 'sess' answers the session's address in 8 bytes. It is meaningful only
//   inside the host process and carries no ownership.
// - 'sesh' answers a share in the session: the caller hands in a
//   TV_SessionShareRequest of its own as the data buffer and the effect
//   parameters assign their session to its share. A buffer of another size,
//   or one without the request's tag, gets the base answer (nothing written),
//   so a caller's own buffer is never taken for a share. A share keeps the session alive
//   whatever order the host destroys the components in, so a component that
//   holds on to the session (the editor and its capture handler) holds a share.
//
// A session is destroyed on JUCE's message thread whenever another thread lets
// go of the last share while a message thread exists, because a change message
// of the session may be being delivered there at that moment.

#include "aax_layer/AAX_CEffectParameters.h"
#include "engine/Session.h"

#include <memory>

constexpr AAX_CTypeID TV_kSessionAddressID = AAX_FourCC ("sess");
constexpr AAX_CTypeID TV_kSessionShareID = AAX_FourCC ("sesh");

// The data buffer of a 'sesh' request.
struct TV_SessionShareRequest
{
    static constexpr uint64_t requestTag = 0x5456534553534852ull;   // "TVSESSHR"

    uint64_t tag = requestTag;
    std::shared_ptr<tv::Session> share;
};

// A new session whose destruction follows the rule above.
std::shared_ptr<tv::Session> TV_MakeSession();

// Sessions made by TV_MakeSession and not destroyed yet. Once the last share is
// gone a session may still wait for the message thread to destroy it.
int TV_SessionsAlive() noexcept;

// The session through 'sess': its address when the request answers 0 with
// exactly 8 bytes and a non-null address; null otherwise.
tv::Session* TV_FindSessionAddress (AAX_IEffectParameters* effectParameters);

// A share in the session through 'sesh'; null when the effect parameters are
// missing, gone or do not answer.
std::shared_ptr<tv::Session> TV_ShareSession (AAX_IEffectParameters* effectParameters);
