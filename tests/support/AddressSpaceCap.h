#pragma once

// Little memory for a scope: the process's address space may grow by at most
// `headroom` bytes past what it uses on entry, so larger allocations fail with
// std::bad_alloc. Sanitizer builds reserve huge address ranges up front and
// cannot run under the cap: TV_CAN_LIMIT_ADDRESS_SPACE is 0 there.

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define TV_CAN_LIMIT_ADDRESS_SPACE 1
#else
 #define TV_CAN_LIMIT_ADDRESS_SPACE 0
#endif

#if TV_CAN_LIMIT_ADDRESS_SPACE
 #include <juce_core/juce_core.h>
 #include <sys/resource.h>

namespace tvtest
{

struct AddressSpaceCap
{
    rlimit saved {};
    explicit AddressSpaceCap (size_t headroom)
    {
        getrlimit (RLIMIT_AS, &saved);
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto vmSize = (size_t) status.fromFirstOccurrenceOf ("VmSize:", false, false).trim().getLargeIntValue() * 1024;
        rlimit capped = saved;
        capped.rlim_cur = vmSize + headroom;
        setrlimit (RLIMIT_AS, &capped);
    }
    ~AddressSpaceCap() { setrlimit (RLIMIT_AS, &saved); }
    AddressSpaceCap (const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator= (const AddressSpaceCap&) = delete;
};

} // namespace tvtest
#endif
