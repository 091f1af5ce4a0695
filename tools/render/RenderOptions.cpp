/*
 * Turns veltrane-render's argument list into a RenderOptions value or into a help, preset-list or
 * usage-error outcome. parseRenderArguments walks the arguments once with a Cursor. Names in
 * kValueOptions take the next argument and go to readOption, --listen may take a following whole
 * number, and any other argument is the single input file. Only the form of each value is checked
 * here. The first error, help request or list request met along the way ends the parse.
 */
#include "render/RenderOptions.h"

#include "common/CommandLine.h"
#include "processor/ParameterLayout.h"
#include "remote/VXE_OSCReceiver.h"

const char* const kRenderUsage = "Usage: veltrane-render [INPUT] -o OUTPUT.wav [--set ID=VALUE]... [--block N]\n"
                                 "                       [--tail SECONDS] [--rate HZ] [--listen [PORT]]\n"
                                 "\n"
                                 "Renders INPUT through Veltrane offline and writes a 32-bit float WAV file at\n"
                                 "the input's sample rate with the input's channel count (mono or stereo).\n"
                                 "Without INPUT a built-in demo phrase is rendered in stereo.\n"
                                 "\n"
                                 "  -o, --output FILE   where to write the render (required)\n"
                                 "  --set ID=VALUE      set a parameter in its own units before rendering,\n"
                                 "                      e.g. depth=40 inputGain=-3 group=3 depthEnable=0;\n"
                                 "                      may be given many times\n"
                                 "  --block N           samples per processing block (default 512)\n"
                                 "  --tail SECONDS      silence rendered after the input (default: the\n"
                                 "                      plug-in's tail length)\n"
                                 "  --rate HZ           sample rate of the demo signal (default 48000)\n"
                                 "  --ir FILE           load an impulse response for the IR Mix blend\n"
                                 "  --preset NAME|FILE  start from a factory preset or a preset file;\n"
                                 "                      --set values override it\n"
                                 "  --state FILE        restore a saved plug-in state first\n"
                                 "  --save-state FILE   write the plug-in state after the render\n"
                                 "  --listen [PORT]     let the bridge reach the instance on 127.0.0.1:PORT\n"
                                 "                      (default 9002; a --state file's port replaces it, as\n"
                                 "                      in a host) while it renders; without --listen no\n"
                                 "                      port is bound, whatever a --state file holds\n"
                                 "  --list-presets      print the factory preset names and exit\n"
                                 "  -h, --help          show this help\n"
                                 "\n"
                                 "The instance joins the shared group file only when --set group=N (1 to 24)\n"
                                 "puts it in a group.\n"
                                 "\n"
                                 "Exit status: 0 on success, 2 on bad arguments or unusable files.\n";

namespace
{
// Every name here takes exactly one value, and readOption must handle each of them.
const juce::StringArray kValueOptions { "-o",     "--output", "--set",    "--block", "--tail",
                                        "--rate", "--ir",     "--preset", "--state", "--save-state" };

// A relative path resolves against the working directory at parse time.
juce::File fileFromArgument (const juce::String& value)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

// Holds a reference to the argument array, so it must not outlive it. next() returns the current
// argument, then advances.
struct Cursor
{
    const juce::StringArray& arguments;
    int index = 0;

    bool atEnd() const { return index >= arguments.size(); }
    juce::String next() { return arguments[index++]; }
};

/** --listen takes an optional port: the next argument when it is a whole number. */
std::optional<UsageError> readListen (Cursor& cursor, RenderOptions& options)
{
    // The default is set before looking ahead, so a bare --listen, whether last or followed by
    // another option or a file, still binds the default port.
    options.listenPort = VXE_OSCReceiver::kDefaultPort;
    // Peeks without consuming: if the next argument is not a whole number, it is left to be read
    // as an option or as the input.
    if (cursor.atEnd() || ! CommandLine::parseInteger (cursor.arguments[cursor.index]))
        return std::nullopt;

    const auto text = cursor.next();
    const auto port = CommandLine::parseInteger (text);
    if (*port < 1 || *port > 65535)
        return UsageError { "--listen takes a port from 1 to 65535, got '" + text + "'" };
    options.listenPort = static_cast<int> (*port);
    return std::nullopt;
}

std::optional<UsageError> readSetting (const juce::String& text, RenderOptions& options)
{
    // A result of 0 or below rejects both a missing '=' (-1) and an empty id ("=3"). Only the
    // first '=' splits: "depth=40" gives id "depth" and value 40, while "a=b=c" fails because
    // "b=c" is not a number.
    const int equals = text.indexOfChar ('=');
    if (equals <= 0)
        return UsageError { "--set expects ID=VALUE, got '" + text + "'" };

    const auto id = text.substring (0, equals).trim();
    const auto valueText = text.substring (equals + 1);
    const auto value = CommandLine::parseNumber (valueText);
    if (! value)
        return UsageError { "value for '" + id + "' is not a number: '" + valueText + "'" };

    // Settings keep their order, and repeated ids are all kept: later ones override earlier ones
    // when they are applied.
    options.settings.push_back ({ id, static_cast<float> (*value) });
    return std::nullopt;
}

std::optional<UsageError> readOption (const juce::String& option, const juce::String& value, RenderOptions& options)
{
    if (option == "-o" || option == "--output")
    {
        options.output = fileFromArgument (value);
        return std::nullopt;
    }

    // File and preset values are stored unchecked; when one is given twice, the last one wins.
    if (option == "--ir")
        options.impulseResponse = fileFromArgument (value);
    else if (option == "--state")
        options.state = fileFromArgument (value);
    else if (option == "--save-state")
        options.saveState = fileFromArgument (value);
    else if (option == "--preset")
        options.preset = value;

    if (option == "--ir" || option == "--state" || option == "--save-state" || option == "--preset")
        return std::nullopt;

    if (option == "--set")
        return readSetting (value, options);

    if (option == "--block")
    {
        const auto block = CommandLine::parseInteger (value);
        // 1 << 20 is 1048576, the upper limit named in the message.
        if (! block || *block < 1 || *block > (1 << 20))
            return UsageError { "--block must be a whole number from 1 to 1048576, got '" + value + "'" };
        options.blockSize = static_cast<int> (*block);
        return std::nullopt;
    }

    if (option == "--tail")
    {
        const auto tail = CommandLine::parseNumber (value);
        if (! tail || *tail < 0.0 || *tail > 3600.0)
            return UsageError { "--tail must be a number of seconds from 0 to 3600, got '" + value + "'" };
        options.tailSeconds = *tail;
        return std::nullopt;
    }

    if (option == "--rate")
    {
        const auto rate = CommandLine::parseNumber (value);
        if (! rate || *rate < 8000.0 || *rate > 768000.0)
            return UsageError { "--rate must be a sample rate from 8000 to 768000 Hz, got '" + value + "'" };
        options.demoSampleRate = *rate;
        // Recorded so the caller can note that --rate has no effect when an input file is given.
        options.rateGiven = true;
        return std::nullopt;
    }

    // Reached only if kValueOptions names an option handled by no branch above; a release build
    // then reports it as unknown.
    jassertfalse; // every name in kValueOptions is handled above
    return UsageError { "unknown option '" + option + "'" };
}
} // namespace

ParsedArguments parseRenderArguments (const juce::StringArray& arguments)
{
    RenderOptions options;
    bool outputGiven = false;
    Cursor cursor { arguments };

    while (! cursor.atEnd())
    {
        const auto argument = cursor.next();

        if (argument == "-h" || argument == "--help")
            return ShowHelp {};

        if (argument == "--list-presets")
            return ListPresets {};

        if (argument == "--listen")
        {
            if (auto error = readListen (cursor, options))
                return *error;
            continue;
        }

        // A lone "-" is not an option, so it falls through and is taken as the input file name.
        if (argument.startsWith ("-") && argument.length() > 1)
        {
            if (! kValueOptions.contains (argument))
                return UsageError { "unknown option '" + argument + "'" };

            // The next argument is always taken as the value, even one that starts with '-': "-o
            // --set" names the output file "--set".
            if (cursor.atEnd())
                return UsageError { "option '" + argument + "' needs a value" };

            if (auto error = readOption (argument, cursor.next(), options))
                return *error;

            // Tracked separately, because a default-constructed output File cannot be told apart
            // from a given one.
            outputGiven = outputGiven || argument == "-o" || argument == "--output";
            continue;
        }

        if (options.input)
            return UsageError { "more than one input file given ('" + options.input->getFileName() + "' and '" +
                                argument + "')" };

        options.input = fileFromArgument (argument);
    }

    // Checked only after every argument has been read, so a later -h or --list-presets still wins
    // over a missing output.
    if (! outputGiven)
        return UsageError { "no output file given (use -o OUTPUT.wav)" };

    return options;
}

// Only --set values are looked at. For example, group=0 followed by group=2.6 rounds to 3 and
// joins a group, while a last value of 0.4 rounds to 0 and does not.
bool RenderOptions::joinsGroup() const
{
    // The last setting wins, as when the settings are applied; a choice
    // parameter rounds to the nearest group.
    for (auto setting = settings.rbegin(); setting != settings.rend(); ++setting)
        if (setting->id == ParameterLayout::IDs::group)
            return juce::roundToInt (setting->value) >= 1;
    return false;
}
