// The test host's records of the plug-in's automation calls (and of its view
// size requests, kept or not by the same switch). A host that stays open for
// hours (the window host) watches the calls as they come and keeps none of
// them: its memory must not grow with every slider step.

#include "plugin/TV_Describe.h"
#include "plugin/TV_Parameters.h"
#include "plugin/TV_SessionAccess.h"
#include "testhost/EffectInstance.h"
#include "testhost/RecordingCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tv::testhost::EchoMode;
using tv::testhost::EffectInstance;

TEST (AutomationLog, AHostThatOnlyWatchesTheCallsKeepsNone)
{
    for (const auto echo : { EchoMode::sameThread, EchoMode::otherThread })
    {
        for (const bool keep : { true, false })
        {
            tv::testhost::RecordingCollection collection;
            ASSERT_EQ (AAXRegisterPlugIn (&collection), AAX_SUCCESS);
            EffectInstance::Options options;
            options.echo = echo;
            options.keepRecords = keep;
            size_t watched = 0;
            std::string last;
            options.automationCall = [&] (const std::string& call) { ++watched; last = call; };
            EffectInstance instance (*collection.effect(), options);
            ASSERT_EQ (instance.create(), AAX_SUCCESS);
            const auto kept = instance.automationCalls().size();   // the registrations

            // A slider dragged across its range, each step written as the editor host writes it.
            auto& p = instance.parameters();
            const int steps = 2000;
            const size_t watchedBefore = watched;
            for (int i = 0; i < steps; ++i)
            {
                p.TouchParameter (TV_ParameterID::essPad);
                p.SetParameterNormalizedValue (TV_ParameterID::essPad, TV_Parameters::NormalizedExtend ((float) (i % 401 - 200)));
                p.ReleaseParameter (TV_ParameterID::essPad);
            }
            instance.flushParameterEchoes();

            EXPECT_EQ (watched - watchedBefore, (size_t) steps * 3);
            EXPECT_EQ (last, "release EssPad");
            EXPECT_EQ (instance.automationCalls().size(), keep ? kept + (size_t) steps * 3 : kept);
            EXPECT_EQ (TV_ShareSession (&instance.parameters())->settings().essPadMs, (float) ((steps - 1) % 401 - 200));
        }
    }
}
} // namespace
