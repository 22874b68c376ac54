# Flags for the sanitizer variants. JUCE itself stays uninstrumented (it is
# compiled once for the whole tree); only our own code and the tests get them.
set(TV_ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g)
set(TV_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -O1 -g)

# tv_sanitize(<target> ASAN|TSAN): apply the flags to compile and link.
function(tv_sanitize target kind)
    target_compile_options(${target} PRIVATE ${TV_${kind}_FLAGS})
    target_link_options(${target} PRIVATE ${TV_${kind}_FLAGS})
endfunction()
