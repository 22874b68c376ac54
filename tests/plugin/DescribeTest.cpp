// The effect description: what the plug-in tells the host, in which order, and
// which result it gives when the host refuses parts of it.

#include "PluginTestSupport.h"

#include <string>
#include <vector>

namespace
{
using tv::testhost::Failures;
using tv::testhost::RecordingCollection;

// These are the AddProperty calls expected, in order, each an ID followed by a value. The first
// three values are four-character codes written as decimals, as the check of 'Manu' below confirms
// for the first.
const std::vector<std::string> propertyCalls {
    "AddProperty 11 1298230901",   // 'Manu'
    "AddProperty 12 1417048687",   // 'Tvro'
    "AddProperty 14 1417036115",   // 'TvAS'
    "AddProperty 113 48", "AddProperty 114 48", "AddProperty 151 0", "AddProperty 102 1",
    "AddProperty 107 1", "AddProperty 108 1", "AddProperty 115 1", "AddProperty 118 1",
};
// Names go from the longest to the shortest, followed by the category, three proc pointers and
// finally SetProperties.
const std::vector<std::string> effectCalls {
    "AddName TALVERO", "AddName TALVRO", "AddName TaVro", "AddName TVro", "AddCategory 8192",
    "AddProcPtr 0", "AddProcPtr 3", "AddProcPtr 1", "SetProperties",
};
// The package entries come after the effect. The failure cases still expect them, even when the
// property map is refused.
const std::vector<std::string> packageCalls {
    "SetManufacturerName velmorandi", "AddPackageName TALVERO", "AddPackageName TVro", "SetPackageVersion 1",
};

// Concatenates the parts in order into one expected call list.
std::vector<std::string> joined (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST (EffectDescription, DescribesOneAudioSuiteEffectWithThreeComponents)
{
    RecordingCollection collection;
    ASSERT_EQ (AAXRegisterPlugIn (&collection), AAX_SUCCESS);

    // The whole call sequence is the descriptor and map, the properties, the effect setup,
    // AddEffect with its identifier, and then the package.
    EXPECT_EQ (collection.calls, joined ({ { "NewDescriptor", "NewPropertyMap" }, propertyCalls, effectCalls,
                                           { "AddEffect com.velmorandi.talvero.audiosuite" }, packageCalls }));
    // AAX_FourCC puts the first character in the top byte, so 'Manu' is 0x4D616E75, which is the
    // 1298230901 listed in propertyCalls.
    EXPECT_EQ (AAX_FourCC ("Manu"), 0x4D616E75u);

    const auto* effect = collection.effect();
    ASSERT_NE (effect, nullptr);
    EXPECT_NE (effect->effectParametersFactory(), nullptr);
    EXPECT_NE (effect->hostProcessorFactory(), nullptr);
    EXPECT_NE (effect->effectGUIFactory(), nullptr);
    ASSERT_NE (effect->properties, nullptr);
    // There is one stored property for each of the 11 AddProperty calls.
    EXPECT_EQ (effect->properties->properties.size(), 11u);
}

TEST (EffectDescription, FailuresDecideTheResultAndWhatIsRegistered)
{
    EXPECT_EQ (AAXRegisterPlugIn (nullptr), AAX_ERROR_NULL_OBJECT);

    struct Case
    {
        const char* name;
        Failures failures;
        AAX_Result expected;
        std::vector<std::string> calls;
    };

    // Each Failures value makes the recording collection refuse one step. rejectedProperties maps
    // a property ID to the result the collection returns when that property is added.
    Failures noDescriptor;
    noDescriptor.refuseDescriptor = true;
    Failures noMap;
    noMap.refusePropertyMap = true;
    Failures rejects113;
    rejects113.rejectedProperties[113] = -20099;
    Failures rejectsTwo;
    rejectsTwo.rejectedProperties[12] = -20097;
    rejectsTwo.rejectedProperties[115] = -20098;
    Failures setPropertiesFails;
    setPropertiesFails.setPropertiesResult = -20096;
    Failures addEffectFails;
    addEffectFails.addEffectResult = -20095;

    const std::vector<Case> cases {
        // Nothing else is set when the descriptor is refused.
        { "no descriptor", noDescriptor, AAX_ERROR_NULL_OBJECT, { "NewDescriptor" } },
        // No names, category or factories without a map; the package entries still follow.
        { "no property map", noMap, AAX_ERROR_NULL_OBJECT, joined ({ { "NewDescriptor", "NewPropertyMap" }, packageCalls }) },
        // The later properties are still added, and the effect is not.
        { "property 113 rejected", rejects113, -20099,
          joined ({ { "NewDescriptor", "NewPropertyMap" }, propertyCalls, effectCalls, packageCalls }) },
        { "the last rejection counts", rejectsTwo, -20098,
          joined ({ { "NewDescriptor", "NewPropertyMap" }, propertyCalls, effectCalls, packageCalls }) },
        { "SetProperties fails", setPropertiesFails, -20096,
          joined ({ { "NewDescriptor", "NewPropertyMap" }, propertyCalls, effectCalls, packageCalls }) },
        { "AddEffect fails", addEffectFails, -20095,
          joined ({ { "NewDescriptor", "NewPropertyMap" }, propertyCalls, effectCalls,
                    { "AddEffect com.velmorandi.talvero.audiosuite" }, packageCalls }) },
    };

    // Each case records into a fresh collection, so no calls carry over from the case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingCollection collection (c.failures);
        EXPECT_EQ (AAXRegisterPlugIn (&collection), c.expected);
        EXPECT_EQ (collection.calls, c.calls);
        // No failure case registers an effect, not even the one where AddEffect is called and
        // fails.
        EXPECT_TRUE (collection.effects.empty());
    }
}
