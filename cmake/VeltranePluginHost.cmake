# A console program that loads the built LV2 bundle through JUCE's own
# plug-in hosting (the host tests, the host benchmark). Hosting must be
# compiled into JUCE, so each such target builds its own copy of the modules
# rather than linking the plug-in's shared code.
function (veltrane_add_plugin_host target)
    juce_add_console_app (${target} PRODUCT_NAME "${target}")
    target_compile_definitions (${target} PRIVATE
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        "VELTRANE_LV2_FOLDER=\"$<TARGET_FILE_DIR:Veltrane_LV2>/..\""
        "VELTRANE_LV2_URI=\"${VELTRANE_LV2_URI}\"")
    target_link_libraries (${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
    if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options (${target} PRIVATE -Wno-dangling-pointer)
    endif ()
    add_dependencies (${target} Veltrane_LV2)
endfunction ()
