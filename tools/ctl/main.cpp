// veltrane-ctl: talks to running Veltrane instances on this machine, the
// way the bridge application and the control surface do.

#include "common/CommandLine.h"
#include "ctl/BridgeClient.h"
#include "ctl/GroupCommands.h"
#include "group/GroupFileLayout.h"
#include "processor/ParameterLayout.h"
#include "remote/BridgeCommands.h"
#include "remote/VXE_OSCReceiver.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <variant>

namespace
{
// Prefix for every error message this tool prints.
const char* const kTool = "veltrane-ctl";

// Printed by printHelp for any command without its own entry in kGroupCommandHelp.
const char* const kUsage = "Usage: veltrane-ctl ping [--port P] [--timeout MS]\n"
                           "       veltrane-ctl param ID VALUE [--port P]\n"
                           "       veltrane-ctl groups [--json]\n"
                           "       veltrane-ctl surface GROUP [--set ID=VALUE]... [--mute on|off] [--trim DB]\n"
                           "                            [--interaction PCT] [--position X,Y,Z]\n"
                           "\n"
                           "Talks to Veltrane instances on this machine.\n"
                           "\n"
                           "  ping         send a ping over OSC (UDP on 127.0.0.1) and wait for the pong;\n"
                           "               prints the round-trip time and the reply\n"
                           "  param        set parameter ID of one instance to VALUE, a normalised\n"
                           "               value from 0 to 1\n"
                           "  groups       print the shared group file: every claimed slot (group, the\n"
                           "               12 linked values, output peak, input channels; \"stale\" when\n"
                           "               its instance's process has ended) and the settings of the\n"
                           "               groups in use; --json for scripts. Only reads the file\n"
                           "  surface      act as the control surface for GROUP (1 to 24): --set issues\n"
                           "               a command for a linked parameter in its own units (depth,\n"
                           "               room, size, air, tone, early, late, glue, dampen, pan, width,\n"
                           "               tilt); the other options write the group's settings\n"
                           "\n"
                           "  --port P     the instance's OSC port (default 9002)\n"
                           "  --timeout MS how long ping waits for the pong (default 1000)\n"
                           "  -h, --help   show this help\n"
                           "\n"
                           "Exit status: 0 on success, 1 when no pong came back or the group file\n"
                           "cannot be used (groups: also when it is too short or not initialised),\n"
                           "2 on bad arguments.\n";

// The help of the commands that use the group file: what the command does,
// the group file in two lines, then the options.
struct GroupCommandHelp
{
    // The usage line and a paragraph, printed before kGroupFileLines.
    const char* command;
    const char* description;
    // The option list, printed last.
    const char* options;
};

// The same two lines go into the help of both group commands.
const char* const kGroupFileLines =
    "The group file ~/.quillmar_depth_groups.shm holds one slot per running instance\n"
    "(its group and 12 linked values) and each group's settings and surface commands.\n";

// Only the commands listed here have a help text of their own.
const GroupCommandHelp kGroupCommandHelp[] = {
    { "groups",
      "Usage: veltrane-ctl groups [--json]\n"
      "\n"
      "Prints every claimed slot of the group file (group, the 12 linked values,\n"
      "output peak, input channels; \"stale\" when its instance's process has ended)\n"
      "and the settings of the groups in use. Only reads the file.\n",
      "  --json       print JSON for scripts\n"
      "  -h, --help   show this help\n" },
    { "surface",
      "Usage: veltrane-ctl surface GROUP [--set ID=VALUE]... [--mute on|off] [--trim DB]\n"
      "                            [--interaction PCT] [--position X,Y,Z]\n"
      "\n"
      "Acts as the control surface for GROUP (1 to 24); every instance in the group\n"
      "follows from its next block.\n",
      "  --set ID=VALUE     command a linked parameter in its own units: depth, room,\n"
      "                     size, air, tone, early, late, glue, dampen, pan, width, tilt;\n"
      "                     may be given many times\n"
      "  --mute on|off      mute or unmute the group\n"
      "  --trim DB          the group's trim, -100 to 24 dB\n"
      "  --interaction PCT  the amount of the group's interaction filter, 0 to 100\n"
      "  --position X,Y,Z   the group's position\n"
      "  -h, --help         show this help\n" },
};

// An unknown or absent command falls back to the full usage text.
void printHelp (const juce::String& command)
{
    for (const auto& help : kGroupCommandHelp)
        if (command == help.command)
        {
            // The order is the description, a blank line, the group file lines, a blank line, then
            // the options.
            std::printf ("%s\n%s\n%s", help.description, kGroupFileLines, help.options);
            return;
        }
    std::fputs (kUsage, stdout);
}

// Returns the usage exit status, so a caller can return this call's result directly.
int usageError (const juce::String& message)
{
    CommandLine::printUsageError (kTool, message);
    return CommandLine::kExitUsage;
}

struct Arguments
{
    // The command name itself is positional[0]: ping expects a size of 1, param 3 and surface 2.
    juce::StringArray positional;
    // Every value of a repeated option is kept. --set reads all of them; the other options read
    // only the last.
    std::map<juce::String, juce::StringArray> values; // option -> every value given
    juce::StringArray flags;

    // For example, "--mute on --mute off" gives "off". An absent option gives an empty string.
    juce::String last (const juce::String& option) const
    {
        const auto found = values.find (option);
        return found != values.end() ? found->second[found->second.size() - 1] : juce::String();
    }
    bool has (const juce::String& option) const { return values.count (option) > 0; }
};

/** Splits arguments into positional ones, options with a value and flags,
    refusing anything the command does not take. */
std::variant<Arguments, juce::String> split (const juce::StringArray& arguments, const juce::StringArray& valueOptions,
                                             const juce::StringArray& flagOptions)
{
    Arguments result;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Anything that does not start with "--" is positional, including a single-dash word or a
        // negative number such as "-3".
        if (! argument.startsWith ("--"))
            result.positional.add (argument);
        else if (flagOptions.contains (argument))
            result.flags.add (argument);
        else if (! valueOptions.contains (argument))
            return "unknown option '" + argument + "'";
        else if (i + 1 >= arguments.size())
            return "option '" + argument + "' needs a value";
        else
            result.values[argument].add (arguments[++i]);
    }
    return result;
}

std::optional<int> wholeNumberIn (const juce::String& text, long long lowest, long long highest)
{
    const auto value = CommandLine::parseInteger (text);
    // The range is checked on the long long before narrowing, so a value such as 70000 for --port
    // is rejected before it could be cast.
    if (! value || *value < lowest || *value > highest)
        return std::nullopt;
    return static_cast<int> (*value);
}

/** A whole-number option's value, the fallback when it is absent, or nothing
    once a value out of range has been reported. */
std::optional<int> wholeNumberOption (const Arguments& args, const char* option, int lowest, int highest, int fallback,
                                      const char* meaning)
{
    // An absent option gives the fallback. A value that is present but invalid prints its message
    // here and gives nothing, so callers only return kExitUsage.
    if (! args.has (option))
        return fallback;
    if (const auto value = wholeNumberIn (args.last (option), lowest, highest))
        return value;

    // For example: "--port must be a port number from 1 to 65535, got 'abc'".
    usageError (juce::String (option) + " must be " + meaning + " from " + juce::String (lowest) + " to " +
                juce::String (highest) + ", got '" + args.last (option) + "'");
    return std::nullopt;
}

/** A number the group file can hold: finite also as a 32-bit float (1e39
    is a fine double but would be stored as infinity). Ranged options need
    no such check: their ranges lie well inside. */
std::optional<float> finiteFloat (const juce::String& text)
{
    const auto value = CommandLine::parseNumber (text);
    // For example, "1e39" parses as a double but becomes infinity as a float and is rejected,
    // while "3.5" gives 3.5f.
    if (! value || ! std::isfinite (static_cast<float> (*value)))
        return std::nullopt;
    return static_cast<float> (*value);
}

std::optional<int> portOption (const Arguments& args)
{
    return wholeNumberOption (args, "--port", 1, 65535, VXE_OSCReceiver::kDefaultPort, "a port number");
}

int ping (const Arguments& args)
{
    if (args.positional.size() != 1)
        return usageError ("ping takes no further arguments");

    const auto port = portOption (args);
    // Accepts from 1 to 600000 ms and defaults to 1000 ms.
    const auto timeoutMs = wholeNumberOption (args, "--timeout", 1, 600000, 1000, "a number of milliseconds");
    if (! port || ! timeoutMs)
        return CommandLine::kExitUsage;

    BridgeClient client (*port);
    if (! client.isReady())
    {
        CommandLine::printError (kTool, "cannot open a UDP socket on 127.0.0.1");
        return CommandLine::kExitFailure;
    }

    // A random id below 2^30 fits in an int. waitForPong matches on it, so pongs left over from
    // earlier pings are ignored.
    const int pingId = juce::Random::getSystemRandom().nextInt (1 << 30);
    // Timing starts before the send, so the round trip covers the send, the instance's reply and
    // the wait.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The result of send is not checked here: a failed send ends as the timeout message below.
    client.send (BridgeCommands::kPingAddress, "{\"ping_id\": " + juce::String (pingId) + "}");

    const auto reply = client.waitForPong (pingId, *timeoutMs);
    if (! reply)
    {
        std::fprintf (stderr,
                      "veltrane-ctl: no pong from 127.0.0.1:%d within %d ms (is an instance listening there?)\n", *port,
                      *timeoutMs);
        return CommandLine::kExitFailure;
    }

    const double roundTripMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::printf ("pong from 127.0.0.1:%d in %.3f ms: %s\n", *port, roundTripMs, reply->toRawUTF8());
    return 0;
}

int param (const Arguments& args)
{
    if (args.positional.size() != 3)
        return usageError ("param takes ID and VALUE");

    const auto port = portOption (args);
    if (! port)
        return CommandLine::kExitUsage;

    const auto& id = args.positional[1];
    // The id is checked against the parameter layout before any socket is opened.
    if (! ParameterLayout::allParameterIds().contains (id))
        return usageError ("unknown parameter id '" + id + "'");

    const auto value = CommandLine::parseNumber (args.positional[2]);
    // Both ends are allowed. The value is sent as it is, with no conversion to the parameter's own
    // units.
    if (! value || *value < 0.0 || *value > 1.0)
        return usageError ("VALUE must be a normalised number from 0 to 1, got '" + args.positional[2] + "'");

    auto* command = new juce::DynamicObject();
    command->setProperty ("param_id", id);
    command->setProperty ("value", *value);

    BridgeClient client (*port);
    if (! client.isReady() ||
        ! client.send (BridgeCommands::kParamAddress, juce::JSON::toString (juce::var (command), true)))
    {
        CommandLine::printError (kTool, "could not send to 127.0.0.1:" + juce::String (*port));
        return CommandLine::kExitFailure;
    }

    std::printf ("sent %s = %g to 127.0.0.1:%d\n", id.toRawUTF8(), *value, *port);
    return 0;
}

int groups (const Arguments& args)
{
    if (args.positional.size() != 1)
        return usageError ("groups takes no further arguments");
    // --json is the only flag that split lets through for this command.
    return GroupCommands::listGroups (args.flags.contains ("--json"));
}

std::variant<GroupCommands::SurfaceRequest, juce::String> surfaceRequest (const Arguments& args)
{
    GroupCommands::SurfaceRequest request;
    if (args.positional.size() != 2)
        return juce::String ("surface takes one GROUP from 1 to 24");

    // The error message below states the range as 1 to 24.
    const auto group = wholeNumberIn (args.positional[1], 1, DepthGroup::kNumGroups);
    if (! group)
        return "GROUP must be a whole number from 1 to 24, got '" + args.positional[1] + "'";
    request.group = *group;

    if (args.has ("--set"))
        for (const auto& setting : args.values.at ("--set"))
        {
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = setting.fromFirstOccurrenceOf ("=", false, false);
            const int index = DepthGroup::linkedIndexOf (id.toRawUTF8());
            // JUCE's upToFirstOccurrenceOf returns the whole string when "=" is missing, so a bare
            // "depth" would still find an index; the containsChar check is what rejects it.
            if (! setting.containsChar ('=') || index < 0)
                return "--set expects ID=VALUE with a linked parameter id, got '" + setting + "'";
            // Parsing is checked before finiteFloat so that text which is not a number and a
            // number too large for a float get different messages.
            if (! CommandLine::parseNumber (text))
                return "value for '" + id + "' is not a number";
            const auto value = finiteFloat (text);
            if (! value)
                return "value for '" + id + "' is too large for a 32-bit float, got '" + text.trim() + "'";
            // Values are in the parameter's own units and are not range-checked here.
            request.commands.emplace_back (index, *value);
        }

    if (args.has ("--mute"))
    {
        const auto mute = args.last ("--mute");
        // Only the last --mute given counts.
        if (mute != "on" && mute != "off")
            return "--mute takes on or off, got '" + mute + "'";
        request.mute = mute == "on";
    }

    if (args.has ("--trim"))
    {
        const auto trim = CommandLine::parseNumber (args.last ("--trim"));
        // The limits come from DepthGroup's trim constants; the message states them as -100 and 24
        // dB.
        if (! trim || *trim < DepthGroup::kMinTrimDb || *trim > DepthGroup::kMaxTrimDb)
            return "--trim must be a level from -100 to 24 dB, got '" + args.last ("--trim") + "'";
        request.trimDb = static_cast<float> (*trim);
    }

    if (args.has ("--interaction"))
    {
        const auto amount = CommandLine::parseNumber (args.last ("--interaction"));
        if (! amount || *amount < 0.0 || *amount > 100.0)
            return "--interaction must be a percentage from 0 to 100, got '" + args.last ("--interaction") + "'";
        request.interaction = static_cast<float> (*amount);
    }

    if (args.has ("--position"))
    {
        const auto parts = juce::StringArray::fromTokens (args.last ("--position"), ",", "");
        std::array<float, 3> position {};
        for (int i = 0; i < 3; ++i)
        {
            // The part count is checked inside the loop, so a wrong count is reported on the first
            // pass.
            const auto coordinate = parts.size() == 3 ? CommandLine::parseNumber (parts[i]) : std::nullopt;
            if (! coordinate)
                return "--position takes three numbers X,Y,Z, got '" + args.last ("--position") + "'";
            const auto stored = finiteFloat (parts[i]);
            if (! stored)
                return "--position coordinate is too large for a 32-bit float, got '" + parts[i].trim() + "'";
            position[static_cast<size_t> (i)] = *stored;
        }
        request.position = position;
    }

    // A request with only a group is valid. applySurface then opens the file, writes nothing and
    // reports 0 commands.
    return request;
}

int surface (const Arguments& args)
{
    const auto request = surfaceRequest (args);
    // Any problem found in the request becomes a usage error with exit status 2.
    if (const auto* error = std::get_if<juce::String> (&request))
        return usageError (*error);
    return GroupCommands::applySurface (std::get<GroupCommands::SurfaceRequest> (request));
}

// Ties a command name to its handler and to the only options split accepts for it.
struct Command
{
    const char* name;
    int (*run) (const Arguments&);
    juce::StringArray valueOptions;
    juce::StringArray flagOptions;
};
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLine::argumentsOf (argc, argv);
    // Help is checked before the empty-arguments check, and printHelp is given arguments[0] so
    // that a command can show its own help.
    if (CommandLine::asksForHelp (arguments))
    {
        printHelp (arguments[0]);
        return 0;
    }

    if (arguments.isEmpty())
        return usageError ("no command given");

    // split rejects any option not listed for the command; for example, "groups --port 1" gives
    // "unknown option '--port'".
    const Command commands[] = {
        { "ping", ping, { "--port", "--timeout" }, {} },
        { "param", param, { "--port" }, {} },
        { "groups", groups, {}, { "--json" } },
        { "surface", surface, { "--set", "--mute", "--trim", "--interaction", "--position" }, {} },
    };

    for (const auto& command : commands)
    {
        if (arguments[0] != command.name)
            continue;

        const auto parsed = split (arguments, command.valueOptions, command.flagOptions);
        if (const auto* error = std::get_if<juce::String> (&parsed))
            return usageError (*error);
        // The handler's return value becomes the process exit status.
        return command.run (std::get<Arguments> (parsed));
    }

    return usageError ("unknown command '" + arguments[0] + "'");
}
