# The system is built in floors, one static library per folder of src/, and each library links
# only the floors below it, as each JUCE module declares the modules it depends on:
#
#   ground: console, codec, settings, midi, engine, traffic   (JUCE's kov_juce_base only)
#   middle: osc, ports, launchpad, core                        (no GUI either)
#   top:    widgets, matrix, monitor, extctrl, app             (kov_juce_gui as well)
#
# A library's headers are reachable only through its own include root, a folder of the build
# tree that holds nothing but a link to the library's folder: "engine/MatrixEngine.h" resolves
# only for what links kov_engine, so an include against the direction fails to build. The JUCE
# modules come the same way, in two libraries: kov_juce_base (core, events, data structures,
# audio basics, audio devices) and kov_juce_gui (graphics, GUI basics), which only the top
# floor links.

set(KOV_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# The names of the JUCE modules, as the module targets list their dependencies.
get_property(kov_juce_module_names GLOBAL PROPERTY _juce_module_names)

# kov_juce_library(NAME MODULES modules... [DEPENDS libraries...]): the modules' code compiled
# once, their definitions and system libraries passed on, their headers reachable through
# NAME's include root.
function(kov_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEPENDS" ${ARGN})
    add_library(${name} STATIC)
    set(root ${KOV_INCLUDE_ROOT}/${name})
    file(MAKE_DIRECTORY ${root})
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        get_target_property(definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(libraries juce::${module} INTERFACE_LINK_LIBRARIES)
        get_target_property(path juce::${module} INTERFACE_JUCE_MODULE_PATH)
        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PUBLIC ${definitions})
        # The modules it depends on belong to this library or one it links; the rest are the
        # system's libraries.
        foreach(library IN LISTS libraries)
            string(REGEX REPLACE "^juce::" "" bare "${library}")
            if(NOT bare IN_LIST kov_juce_module_names)
                target_link_libraries(${name} PUBLIC ${library})
            endif()
        endforeach()
        file(CREATE_LINK ${path}/${module} ${root}/${module} SYMBOLIC)
        # The modules' own code is compiled from their folder, so that no header is reached by
        # two paths.
        target_include_directories(${name} PRIVATE ${path})
    endforeach()
    target_include_directories(${name} SYSTEM PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} juce::juce_recommended_config_flags)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# kov_library(FOLDER [DEPENDS libraries...] [EXCLUDE files...]): kov_FOLDER from src/FOLDER.
function(kov_library folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    set(name kov_${folder})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${folder}/${excluded})
    endforeach()
    add_library(${name} STATIC ${sources})
    set(root ${KOV_INCLUDE_ROOT}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} juce::juce_recommended_warning_flags)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
