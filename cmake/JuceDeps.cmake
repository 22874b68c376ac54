# JUCE from Debian's juce-modules-source. Its version file accepts only an exact
# version request, so we ask for none and check the version ourselves.
find_package(JUCE CONFIG REQUIRED)
if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    message(WARNING "Built and tested against JUCE 7.0.5; found ${JUCE_VERSION}")
endif()

# Every juce::juce_* module target carries the module's sources, so each target
# linking one would compile JUCE again. Compile the modules exactly once here and
# let everything else link juce_deps.
add_library(juce_deps STATIC)
target_link_libraries(juce_deps
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
        juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(juce_deps
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=0
        JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
        JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_LADSPA=0
        JUCE_USE_CDREADER=0 JUCE_USE_CDBURNER=0 JUCE_JACK=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_LOG_ASSERTIONS=1
        # FFTW gives juce::dsp::FFT a fast engine (loaded from libfftw3f.so at run time).
        JUCE_DSP_USE_SHARED_FFTW=1)

# Re-export the module targets' definitions and include folders; the include
# folders are SYSTEM so that JUCE's headers raise no warnings in our code.
target_compile_definitions(juce_deps INTERFACE $<TARGET_PROPERTY:juce_deps,COMPILE_DEFINITIONS>)
target_include_directories(juce_deps SYSTEM INTERFACE $<TARGET_PROPERTY:juce_deps,INCLUDE_DIRECTORIES>)
set_target_properties(juce_deps PROPERTIES POSITION_INDEPENDENT_CODE ON)
# JUCE is third-party code: its own warnings are not ours to act on.
target_compile_options(juce_deps PRIVATE -w)

# The window, plug-in hosting and device-chooser modules hold no sample loops of
# ours to speed up, and juce_gui_basics alone is the longest compile of a clean
# build (everything else waits for it): in optimised builds they are built at
# -O1, which compiles a quarter faster. Audio, DSP, file and drawing code stays
# at the build type's level, and a Debug build keeps all of JUCE unoptimised.
foreach(module juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)
    get_target_property(moduleSources juce::${module} INTERFACE_SOURCES)
    set_source_files_properties(${moduleSources} TARGET_DIRECTORY juce_deps
        PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O1>")
endforeach()

find_package(Threads REQUIRED)
target_link_libraries(juce_deps PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# Warnings for our own code.
add_library(tv_warnings INTERFACE)
target_compile_options(tv_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
