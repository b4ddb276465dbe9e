# The plug-in: one shared-code library (processor, presets, editor) that the formats, the tests,
# the benchmarks and the tools all link, plus the format wrappers JUCE provides on this platform.
set(VELMAR_BUNDLE_ID "com.velmar.velmar212")
set(VELMAR_LV2_URI "https://orvane.com/plugins/${VELMAR_BUNDLE_ID}")

juce_add_plugin(Velmar212
    PRODUCT_NAME "Velmar 212"
    COMPANY_NAME "Orvane"
    COMPANY_WEBSITE "https://orvane.com/"
    VERSION 1.8.2
    BUNDLE_ID ${VELMAR_BUNDLE_ID}
    PLUGIN_MANUFACTURER_CODE Vlmr
    PLUGIN_CODE Vm12
    DESCRIPTION "Component-level stereo channel strip"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx EQ Dynamics Distortion
    AAX_CATEGORY AAX_ePlugInCategory_EQ AAX_ePlugInCategory_Dynamics AAX_ePlugInCategory_Harmonic
    LV2URI ${VELMAR_LV2_URI}
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS VST3 LV2 Standalone)

file(GLOB_RECURSE VELMAR_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/processor/*.cpp ${PROJECT_SOURCE_DIR}/processor/*.h
    ${PROJECT_SOURCE_DIR}/presets/*.cpp ${PROJECT_SOURCE_DIR}/presets/*.h
    ${PROJECT_SOURCE_DIR}/gui/*.cpp ${PROJECT_SOURCE_DIR}/gui/*.h)
target_sources(Velmar212 PRIVATE ${VELMAR_PLUGIN_SOURCES})
if(VELMAR_SANITIZE)
    set_source_files_properties(${VELMAR_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "${VELMAR_SANITIZE_FLAGS}")
endif()

target_compile_definitions(Velmar212
    PUBLIC
        # Debian's JUCE would otherwise name the LV2 URI after the product, which no host accepts.
        JucePlugin_LV2URI="${VELMAR_LV2_URI}"
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # The Standalone plays through JACK as well as ALSA; JUCE loads libjack when it runs.
        JUCE_JACK=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(Velmar212 PUBLIC ${PROJECT_SOURCE_DIR})

target_link_libraries(Velmar212
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        velmar_circuits
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The tests, benchmarks and tools link the shared code directly; they need the module headers and
# the plug-in's definitions, which JUCE keeps private to the shared-code target.
add_library(velmar_plugin INTERFACE)
target_link_libraries(velmar_plugin INTERFACE Velmar212)
target_include_directories(velmar_plugin INTERFACE
    $<TARGET_PROPERTY:Velmar212,INCLUDE_DIRECTORIES>)
target_compile_definitions(velmar_plugin INTERFACE
    $<TARGET_PROPERTY:Velmar212,COMPILE_DEFINITIONS>)

# Installed data: the build places resources/ where the program looks for it, the VST3 bundle's
# Contents/Resources and beside the LV2 and Standalone binaries.
get_target_property(VELMAR_ARTEFACTS Velmar212 JUCE_PLUGIN_ARTEFACT_FILE)
set(VELMAR_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
if(TARGET Velmar212_VST3)
    add_custom_command(TARGET Velmar212_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMAR_RESOURCES}
                "$<TARGET_FILE_DIR:Velmar212_VST3>/../Resources"
        VERBATIM)
endif()
if(TARGET Velmar212_LV2)
    add_custom_command(TARGET Velmar212_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMAR_RESOURCES}
                "$<TARGET_FILE_DIR:Velmar212_LV2>/Resources"
        # JUCE's description of the bundle needs mending before hosts read it right.
        COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:Velmar212_LV2>
                -P ${PROJECT_SOURCE_DIR}/cmake/Lv2Description.cmake
        VERBATIM)
endif()
if(TARGET Velmar212_Standalone)
    add_custom_command(TARGET Velmar212_Standalone POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMAR_RESOURCES}
                "$<TARGET_FILE_DIR:Velmar212_Standalone>/Resources"
        VERBATIM)
endif()

# The skins are drawn at build time by tools/skingen (target velmar_skins) into the build tree; each
# format receives them in the "skins" folder of its installed data.
set(VELMAR_GENERATED_SKINS ${CMAKE_BINARY_DIR}/generated/skins)
foreach(format_and_folder "VST3|../Resources/skins" "LV2|Resources/skins" "Standalone|Resources/skins")
    string(REPLACE "|" ";" format_and_folder "${format_and_folder}")
    list(GET format_and_folder 0 format)
    list(GET format_and_folder 1 folder)
    if(TARGET Velmar212_${format})
        add_dependencies(Velmar212_${format} velmar_skins)
        # Redrawn skins re-link the format, so the copy below runs again; the old copy goes first,
        # so no element image of an earlier drawing stays behind.
        set_property(TARGET Velmar212_${format} APPEND PROPERTY LINK_DEPENDS
            ${VELMAR_GENERATED_SKINS}/amok/gui_layout.json ${VELMAR_GENERATED_SKINS}/nevy/gui_layout.json)
        add_custom_command(TARGET Velmar212_${format} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E rm -rf "$<TARGET_FILE_DIR:Velmar212_${format}>/${folder}"
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMAR_GENERATED_SKINS}
                    "$<TARGET_FILE_DIR:Velmar212_${format}>/${folder}"
            VERBATIM)
    endif()
endforeach()
