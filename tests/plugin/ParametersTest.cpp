// The effect parameters: the six host parameters, the session they keep in
// step, the custom data that hands the session out, and the preview notification.

#include "PluginTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
using namespace tv::plugintest;

// Counts the session's change messages; the test thread is JUCE's message thread.
struct ChangeCounter final : juce::ChangeListener
{
    // Registers in the constructor and removes itself in the destructor. Each test declares the
    // counter after the session, so the session outlives it.
    explicit ChangeCounter (tv::Session& s) : session (s)   { session.addChangeListener (this); }
    ~ChangeCounter() override                               { session.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override   { ++count; }
    // Dispatches the session's pending messages synchronously first. The count returned therefore
    // includes every change broadcast up to this call.
    int delivered()
    {
        session.dispatchPendingMessages();
        return count;
    }
    tv::Session& session;
    int count = 0;
};

// Returns the text the host would show for the parameter's current value. It also checks that the
// lookup succeeded.
std::string text (AAX_IEffectParameters& p, AAX_CParamID id)
{
    AAX_CString s;
    EXPECT_EQ (p.GetParameterValueString (id, &s, 0), AAX_SUCCESS);
    return s.StdString();
}
} // namespace

TEST (EffectParameters, CreatesTheSixParametersInHostOrder)
{
    PluginHost host;
    auto& p = host.parameters();

    struct Row
    {
        const char* id;
        const char* name;
        int32_t steps;
        AAX_EParameterType type;
        double defaultNormalized;
        const char* shown;
    };
    // Rows follow the host index order. EssPad's default 205/400 = 0.5125 is 5 ms on the -200..200
    // ms range, computed as (5 + 200) / 400. BreathPad's 0.5 is 0 ms. A sensitivity of 0.5 is
    // shown as "50.00 %".
    const Row table[] = {
        { "MasterBypassID", "Bypass", 2, AAX_eParameterType_Discrete, 0.0, "bypass" },
        { "EssSens", "Ess Sensitivity", 101, AAX_eParameterType_Continuous, 0.5, "50.00 %" },
        { "BreathSens", "Breath Sensitivity", 101, AAX_eParameterType_Continuous, 0.5, "50.00 %" },
        { "EssPad", "Ess Extend", 401, AAX_eParameterType_Continuous, 205.0 / 400.0, "5.00 ms" },
        { "BreathPad", "Breath Extend", 401, AAX_eParameterType_Continuous, 0.5, "0.00 ms" },
        { "Output", "Output", 3, AAX_eParameterType_Discrete, 0.0, "Voice" },
    };

    int32_t count = 0;
    ASSERT_EQ (p.GetNumberOfParameters (&count), AAX_SUCCESS);
    ASSERT_EQ (count, 6);
    // The table is indexed by host index, so a parameter created out of order fails on its id.
    for (int32_t i = 0; i < count; ++i)
    {
        const Row& row = table[i];
        SCOPED_TRACE (row.id);
        AAX_CString id, name;
        ASSERT_EQ (p.GetParameterIDFromIndex (i, &id), AAX_SUCCESS);
        EXPECT_EQ (id.StdString(), row.id);
        // Every parameter id must be shorter than 32 characters.
        EXPECT_LT (id.Length(), 32u);
        ASSERT_EQ (p.GetParameterName (row.id, &name), AAX_SUCCESS);
        EXPECT_EQ (name.StdString(), row.name);
        int32_t steps = 0;
        AAX_EParameterType type {};
        AAX_CBoolean automatable = 0;
        // The -1 starting values make any query that writes nothing fail the comparisons below.
        double normalized = -1.0, defaultNormalized = -1.0;
        p.GetParameterNumberOfSteps (row.id, &steps);
        p.GetParameterType (row.id, &type);
        p.GetParameterIsAutomatable (row.id, &automatable);
        p.GetParameterNormalizedValue (row.id, &normalized);
        p.GetParameterDefaultNormalizedValue (row.id, &defaultNormalized);
        EXPECT_EQ (steps, row.steps);
        EXPECT_EQ (type, row.type);
        EXPECT_EQ (automatable, 1);
        EXPECT_DOUBLE_EQ (normalized, row.defaultNormalized);
        EXPECT_DOUBLE_EQ (defaultNormalized, row.defaultNormalized);
        EXPECT_EQ (text (p, row.id), row.shown);
    }

    host.instance->setParameter ("MasterBypassID", 1.0);
    // On the three-step Output parameter, 0.5 selects the middle stem, shown as "Ess". BreathPad
    // at 0.0 is the bottom of the range, -200 ms.
    host.instance->setParameter ("Output", 0.5);
    host.instance->setParameter ("BreathPad", 0.0);
    EXPECT_EQ (text (p, "MasterBypassID"), "on");
    EXPECT_EQ (text (p, "Output"), "Ess");
    EXPECT_EQ (text (p, "BreathPad"), "-200.00 ms");
}

TEST (EffectParameters, SessionStartsWithTheParameterDefaultsWithoutAChangeMessage)
{
    PluginHost host;
    auto session = host.session();
    ASSERT_NE (session, nullptr);
    // The counter is attached after the session exists. A change message left pending from
    // construction would still be dispatched and counted by delivered().
    ChangeCounter changes (*session);

    const auto s = session->settings();
    EXPECT_EQ (s.essSensitivity, 0.5f);
    EXPECT_EQ (s.breathSensitivity, 0.5f);
    EXPECT_EQ (s.essPadMs, 5.0f);
    EXPECT_EQ (s.breathPadMs, 0.0f);
    EXPECT_EQ (session->outputMode.load(), (int32_t) tv::Label::VOICE);
    EXPECT_EQ (changes.delivered(), 0);
}

TEST (EffectParameters, EveryHostSideChangeReachesTheSession)
{
    PluginHost host;
    auto session = host.session();
    ChangeCounter changes (*session);

    // Typed values, automation and presets all arrive as updates.
    EXPECT_EQ (host.instance->setParameterFromText ("EssSens", "100"), AAX_SUCCESS);
    // Typed sensitivities are read as percentages: "100" becomes 1.0 and "12.5 %" becomes 0.125.
    EXPECT_EQ (host.instance->setParameterFromText ("BreathSens", "12.5 %"), AAX_SUCCESS);
    // A normalised 0.0 for EssPad maps to the bottom of the extend range, -200 ms.
    EXPECT_EQ (host.instance->setParameter ("EssPad", 0.0), AAX_SUCCESS);
    EXPECT_EQ (host.instance->setParameterFromText ("BreathPad", "33 ms"), AAX_SUCCESS);
    auto s = session->settings();
    EXPECT_EQ (s.essSensitivity, 1.0f);
    EXPECT_EQ (s.breathSensitivity, 0.125f);
    EXPECT_EQ (s.essPadMs, -200.0f);
    EXPECT_EQ (s.breathPadMs, 33.0f);
    EXPECT_EQ (changes.delivered(), 0);   // no capture yet: settings only

    // The output stem: one change message per change of value.
    EXPECT_EQ (host.instance->setParameter ("Output", 1.0), AAX_SUCCESS);
    // A normalised 1.0 selects the last Output step, BREATH.
    EXPECT_EQ (session->outputMode.load(), (int32_t) tv::Label::BREATH);
    EXPECT_EQ (changes.delivered(), 1);
    // Setting the same value again must not broadcast a second change.
    EXPECT_EQ (host.instance->setParameter ("Output", 1.0), AAX_SUCCESS);
    EXPECT_EQ (changes.delivered(), 1);

    // An unknown id answers the base's code; the session keeps the host's values.
    EXPECT_EQ (host.instance->setParameter ("Nope", 0.3), AAX_ERROR_INVALID_PARAMETER_ID);
    // The rejected id leaves the earlier host values in the session unchanged.
    s = session->settings();
    EXPECT_EQ (s.essSensitivity, 1.0f);
    EXPECT_EQ (s.breathPadMs, 33.0f);

    // The master bypass is not the session's business.
    EXPECT_EQ (host.instance->setParameter ("MasterBypassID", 1.0), AAX_SUCCESS);
    // Bypass changes the session's settings in no way.
    EXPECT_EQ (session->settings().essSensitivity, 1.0f);
}

TEST (EffectParameters, WritesFromThePlugInGoThroughTheHostOnEitherThread)
{
    for (auto echo : { tv::testhost::EchoMode::sameThread, tv::testhost::EchoMode::otherThread })
    {
        SCOPED_TRACE (echo == tv::testhost::EchoMode::sameThread ? "same thread" : "other thread");
        EffectInstance::Options options;
        options.echo = echo;
        PluginHost host (options);
        auto session = host.session();
        auto& p = host.parameters();

        // As the editor host writes a changed extend: touch, set, release.
        EXPECT_EQ (p.TouchParameter ("BreathPad"), AAX_SUCCESS);
        // NormalizedExtend(-37) is (-37 + 200) / 400 = 0.4075. That is why the recorded set call
        // starts with "set BreathPad 0.40".
        EXPECT_EQ (p.SetParameterNormalizedValue ("BreathPad", TV_Parameters::NormalizedExtend (-37.0f)), AAX_SUCCESS);
        EXPECT_EQ (p.ReleaseParameter ("BreathPad"), AAX_SUCCESS);
        EXPECT_EQ (p.SetParameterNormalizedValue ("EssSens", TV_Parameters::NormalizedSensitivity (0.8f)), AAX_SUCCESS);
        EXPECT_EQ (p.SetParameterNormalizedValue ("Output", TV_Parameters::NormalizedOutput (2.0f)), AAX_SUCCESS);
        // In otherThread mode the echoes arrive on another thread. Flushing them first makes the
        // session checks below see every write.
        host.instance->flushParameterEchoes();

        const auto s = session->settings();
        EXPECT_EQ (s.breathPadMs, -37.0f);
        EXPECT_FLOAT_EQ (s.essSensitivity, 0.8f);
        EXPECT_EQ (session->outputMode.load(), (int32_t) tv::Label::BREATH);

        const auto calls = host.instance->automationCalls();
        const auto touch = std::find (calls.begin(), calls.end(), "touch BreathPad");
        ASSERT_NE (touch, calls.end());
        ASSERT_LT (touch + 2, calls.end());
        // rfind with position 0 tests for a prefix, so only the leading digits of the written
        // value are compared.
        EXPECT_EQ (touch[1].rfind ("set BreathPad 0.40", 0), 0u) << touch[1];
        // Touch, set and release must be recorded as three consecutive calls.
        EXPECT_EQ (touch[2], "release BreathPad");
    }
}

TEST (EffectParameters, EveryWholeMillisecondExtendComesBackAsTheSameValue)
{
    PluginHost host;
    auto session = host.session();
    auto take = makeTake (48000.0, 1, 1.0);
    ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);
    ChangeCounter changes (*session);
    // Drains the messages from the analysis pass, so each loop step starts from a settled count.
    changes.delivered();

    // The taper the host reads an extend with.
    AAX_CLinearTaperDelegate<float, 0> hostTaper (-200.0f, 200.0f);
    for (int ms = -200; ms <= 200; ++ms)
    {
        SCOPED_TRACE (ms);
        const float v = (float) ms;

        // The editor writes the value into the session first (one re-segmentation),
        // then reports it; the host's answer must change nothing.
        session->updateSettings ([v] (tv::DetectionSettings& s) { s.essPadMs = v; });
        // Taken after the editor's own update has been dispatched. Only the host's echo can raise
        // the count from here.
        const int before = changes.delivered();
        ASSERT_EQ (host.parameters().SetParameterNormalizedValue ("EssPad", TV_Parameters::NormalizedExtend (v)), AAX_SUCCESS);
        EXPECT_EQ (session->settings().essPadMs, v);
        // The echoed value equals the one already in the session, so no re-segmentation message
        // may follow.
        EXPECT_EQ (changes.delivered(), before);
        // The host's linear taper over -200..200 must give back the exact whole millisecond.
        EXPECT_EQ (hostTaper.NormalizedToReal (TV_Parameters::NormalizedExtend (v)), v);
    }

    EXPECT_EQ (TV_Parameters::NormalizedExtend (5.0f), 0.5125);
    // Values outside the range are clamped: -250 ms becomes 0.0 and sensitivity 1.5 becomes 1.0.
    // Output 1 is the middle of three steps, 0.5.
    EXPECT_EQ (TV_Parameters::NormalizedExtend (-250.0f), 0.0);
    EXPECT_EQ (TV_Parameters::NormalizedOutput (1.0f), 0.5);
    EXPECT_EQ (TV_Parameters::NormalizedSensitivity (1.5f), 1.0);
}

TEST (EffectParameters, CustomDataHandsOutTheSession)
{
    PluginHost host;
    auto& p = host.parameters();
    auto share = host.session();
    ASSERT_NE (share, nullptr);

    unsigned char buffer[16] = {};
    uint32_t written = 99;
    // A null buffer and a 7-byte size are both refused. written keeps its starting value 99 on
    // each refusal.
    EXPECT_EQ (p.GetCustomData (TV_kSessionAddressID, 8, nullptr, &written), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (p.GetCustomData (TV_kSessionAddressID, 7, buffer, &written), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (written, 99u);
    // Eight bytes carry the session's address, and a null written pointer is accepted. The memcpy
    // below copies sizeof(address) bytes back out of the buffer.
    EXPECT_EQ (p.GetCustomData (TV_kSessionAddressID, 8, buffer, nullptr), AAX_SUCCESS);
    tv::Session* address = nullptr;
    std::memcpy (&address, buffer, sizeof (address));
    EXPECT_EQ (address, share.get());
    EXPECT_EQ (TV_FindSessionAddress (&p), share.get());

    std::shared_ptr<tv::Session> other;
    // The share id needs exactly sizeof(std::shared_ptr) bytes, and 8 is refused. On success the
    // result compares equal to the host's shared pointer.
    EXPECT_EQ (p.GetCustomData (TV_kSessionShareID, 8, &other, &written), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (p.GetCustomData (TV_kSessionShareID, sizeof (other), &other, &written), AAX_SUCCESS);
    EXPECT_EQ (other, share);
    EXPECT_EQ (written, sizeof (other));

    // Other types keep the base's answer.
    EXPECT_EQ (p.GetCustomData (AAX_FourCC ("what"), sizeof (buffer), buffer, &written), AAX_SUCCESS);
    // An unrecognised type succeeds but reports zero bytes written.
    EXPECT_EQ (written, 0u);
}

TEST (EffectParameters, PreviewNotificationSetsThePreviewFlag)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();

    EXPECT_EQ (host.instance->notifyPreview (1), AAX_SUCCESS);
    EXPECT_TRUE (session->previewing.load());
    const int32_t two = 2;
    // A payload shorter than four bytes is ignored but still answered with success.
    EXPECT_EQ (p.NotificationReceived (AAX_eNotificationEvent_ASPreviewState, &two, 3), AAX_SUCCESS);   // too short
    EXPECT_TRUE (session->previewing.load());
    // A null payload is ignored in the same way.
    EXPECT_EQ (p.NotificationReceived (AAX_eNotificationEvent_ASPreviewState, nullptr, 4), AAX_SUCCESS);
    EXPECT_TRUE (session->previewing.load());
    // A full four-byte payload holding 2 clears the flag, unlike the 1 sent through notifyPreview.
    EXPECT_EQ (p.NotificationReceived (AAX_eNotificationEvent_ASPreviewState, &two, 4), AAX_SUCCESS);
    EXPECT_FALSE (session->previewing.load());
    // Notifications of other types are acknowledged with success.
    EXPECT_EQ (p.NotificationReceived (AAX_FourCC ("else"), &two, 4), AAX_SUCCESS);
}
