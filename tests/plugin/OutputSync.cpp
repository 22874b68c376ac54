// The "Output" parameter and the session's output stem when two host threads
// update parameters at once. This program is linked with the session's
// setOutputMode wrapped by the function below (tests/plugin/CMakeLists.txt):
// one update is held right before it sets the stem it read, while another
// thread changes "Output", so the two interleave the same way on every run.

#include "PluginTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

extern "C"
{
void __real__ZN2tv7Session13setOutputModeENS_5LabelE (tv::Session*, tv::Label);
}

namespace
{
// Run once, by the next setOutputMode that finds it set, before it sets the stem.
std::function<void()> beforeNextSet;
std::atomic<bool> armed { false };
} // namespace

extern "C"
{
void __wrap__ZN2tv7Session13setOutputModeENS_5LabelE (tv::Session* session, tv::Label label)
{
    if (armed.exchange (false))
    {
        auto action = std::move (beforeNextSet);
        beforeNextSet = nullptr;
        action();
    }
    __real__ZN2tv7Session13setOutputModeENS_5LabelE (session, label);
}
}

namespace tv::plugintest
{
namespace
{

// An automation update of ESS SENSITIVITY reads "Output" (VOICE) and, before it
// sets that stem, the user picks BREATH on another thread. However the two
// end, the session renders the stem that "Output" holds.
TEST (OutputSync, AnUpdateThatReadOutputBeforeAnotherChangedItLeavesTheNewerStem)
{
    PluginHost host;
    const auto session = host.session();
    ASSERT_EQ (host.instance->setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput (0.0f)), AAX_SUCCESS);
    ASSERT_EQ (session->outputMode(), (int32_t) Label::VOICE);

    std::thread other;
    std::promise<void> otherDone;
    beforeNextSet = [&] {
        other = std::thread ([&] {
            host.instance->setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput (2.0f));
            otherDone.set_value();
        });
        // The other update runs to its end here, unless it has to wait for this one.
        otherDone.get_future().wait_for (std::chrono::seconds (1));
    };
    armed = true;
    ASSERT_EQ (host.instance->setParameter (TV_ParameterID::essSens, 0.3), AAX_SUCCESS);
    EXPECT_FALSE (armed.load()) << "the update set no stem";
    if (other.joinable())
        other.join();

    EXPECT_DOUBLE_EQ (host.instance->parameterValue (TV_ParameterID::output), TV_Parameters::NormalizedOutput (2.0f));
    EXPECT_EQ (session->outputMode(), (int32_t) Label::BREATH);
}

} // namespace
} // namespace tv::plugintest
