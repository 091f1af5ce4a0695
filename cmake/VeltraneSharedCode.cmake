option (VELTRANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors (JUCE's modules are left alone)" OFF)

# -Werror for targets and sources of our own, when asked for.
function (veltrane_warnings_as_errors target)
    if (VELTRANE_WARNINGS_AS_ERRORS)
        target_compile_options (${target} PRIVATE -Werror)
    endif ()
endfunction ()

# Links an executable (tool, test or benchmark) against the plug-in's shared
# code, the way JUCE links its own format wrappers: the compiled modules come
# from the static library, the module headers from its include directories.
function (veltrane_use_shared_code target)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:Veltrane,INCLUDE_DIRECTORIES>
        "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries (${target} PRIVATE Veltrane)
    veltrane_warnings_as_errors (${target})
endfunction ()
