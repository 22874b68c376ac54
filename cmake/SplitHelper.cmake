# tv_place_split_helper(<target> [FOLDER <dir>])
# The split runner looks for the helper "talvex-ptsl" in the folder "Resources"
# two levels above the running binary: inside a plug-in bundle that is
# Contents/Resources beside Contents/<arch>/<binary>. For a program built into
# <dir> (its output folder; by default the target's binary folder) this copies
# the helper to <dir>/../Resources/talvex-ptsl whenever the helper changes.
function(tv_place_split_helper target)
    cmake_parse_arguments(P "" "FOLDER" "" ${ARGN})
    if(NOT P_FOLDER)
        get_target_property(P_FOLDER ${target} BINARY_DIR)
    endif()
    cmake_path(GET P_FOLDER PARENT_PATH parent)
    set(dest "${parent}/Resources/talvex-ptsl")

    # One copy per destination, however many targets share it.
    string(MD5 key "${dest}")
    set(copyTarget "tv_split_helper_${key}")
    if(NOT TARGET ${copyTarget})
        add_custom_command(OUTPUT "${dest}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${parent}/Resources"
            COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:talvex-ptsl>" "${dest}"
            DEPENDS talvex-ptsl
            COMMENT "Placing talvex-ptsl in ${parent}/Resources")
        add_custom_target(${copyTarget} DEPENDS "${dest}")
    endif()
    add_dependencies(${target} ${copyTarget})
endfunction()
