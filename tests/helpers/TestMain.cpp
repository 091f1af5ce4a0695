// Test entry point: every test runs with HOME and XDG_CONFIG_HOME pointing at
// a fresh temporary folder, so nothing touches the real user's files.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    char folderTemplate[] = "/tmp/veltrane-tests-XXXXXX";
    const char* home = mkdtemp (folderTemplate);
    if (home == nullptr)
        return 1;

    const std::string config = std::string (home) + "/.config";
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
