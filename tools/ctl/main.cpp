// veltrane-ctl: talks to running Veltrane instances on this machine, the
// way the bridge application does.

#include "../common/CommandLine.h"
#include "BridgeClient.h"
#include "processor/ParameterLayout.h"
#include "remote/BridgeCommands.h"
#include "remote/VXE_OSCReceiver.h"

#include <cstdio>
#include <variant>

namespace
{
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = "Usage: veltrane-ctl ping [--port P] [--timeout MS]\n"
                           "       veltrane-ctl param ID VALUE [--port P]\n"
                           "\n"
                           "Talks to a Veltrane instance on this machine over OSC (UDP on 127.0.0.1).\n"
                           "\n"
                           "  ping         send a ping and wait for the pong; prints the round-trip\n"
                           "               time and the reply\n"
                           "  param        set parameter ID to VALUE, a normalised value from 0 to 1\n"
                           "\n"
                           "  --port P     the instance's port (default 9002)\n"
                           "  --timeout MS how long ping waits for the pong (default 1000)\n"
                           "  -h, --help   show this help\n"
                           "\n"
                           "Exit status: 0 on success, 1 when no pong came back, 2 on bad arguments.\n";

int usageError (const juce::String& message)
{
    std::fprintf (stderr, "veltrane-ctl: error: %s\nTry 'veltrane-ctl --help' for usage.\n", message.toRawUTF8());
    return kExitUsage;
}

struct Options
{
    juce::StringArray positional;
    int port = VXE_OSCReceiver::kDefaultPort;
    int timeoutMs = 1000;
};

std::variant<Options, juce::String> parseOptions (const juce::StringArray& arguments)
{
    Options options;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument != "--port" && argument != "--timeout")
        {
            if (argument.startsWith ("--"))
                return "unknown option '" + argument + "'";
            options.positional.add (argument);
            continue;
        }

        if (i + 1 >= arguments.size())
            return "option '" + argument + "' needs a value";

        const auto value = CommandLine::parseInteger (arguments[++i]);
        if (argument == "--port")
        {
            if (! value || *value < 1 || *value > 65535)
                return "--port must be a port number from 1 to 65535, got '" + arguments[i] + "'";
            options.port = static_cast<int> (*value);
        }
        else
        {
            if (! value || *value < 1 || *value > 600000)
                return "--timeout must be a number of milliseconds from 1 to 600000, got '" + arguments[i] + "'";
            options.timeoutMs = static_cast<int> (*value);
        }
    }
    return options;
}

int ping (const Options& options)
{
    if (options.positional.size() != 1)
        return usageError ("ping takes no further arguments");

    BridgeClient client (options.port);
    if (! client.isReady())
    {
        std::fputs ("veltrane-ctl: error: cannot open a UDP socket on 127.0.0.1\n", stderr);
        return kExitFailure;
    }

    const int pingId = juce::Random::getSystemRandom().nextInt (1 << 30);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.send (BridgeCommands::kPingAddress, "{\"ping_id\": " + juce::String (pingId) + "}");

    const auto reply = client.waitForPong (pingId, options.timeoutMs);
    if (! reply)
    {
        std::fprintf (stderr,
                      "veltrane-ctl: no pong from 127.0.0.1:%d within %d ms (is an instance listening there?)\n",
                      options.port, options.timeoutMs);
        return kExitFailure;
    }

    const double roundTripMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::printf ("pong from 127.0.0.1:%d in %.3f ms: %s\n", options.port, roundTripMs, reply->toRawUTF8());
    return 0;
}

int param (const Options& options)
{
    if (options.positional.size() != 3)
        return usageError ("param takes ID and VALUE");

    const auto& id = options.positional[1];
    if (! ParameterLayout::allParameterIds().contains (id))
        return usageError ("unknown parameter id '" + id + "'");

    const auto value = CommandLine::parseNumber (options.positional[2]);
    if (! value || *value < 0.0 || *value > 1.0)
        return usageError ("VALUE must be a normalised number from 0 to 1, got '" + options.positional[2] + "'");

    BridgeClient client (options.port);
    auto* command = new juce::DynamicObject();
    command->setProperty ("param_id", id);
    command->setProperty ("value", *value);

    if (! client.isReady() ||
        ! client.send (BridgeCommands::kParamAddress, juce::JSON::toString (juce::var (command), true)))
    {
        std::fprintf (stderr, "veltrane-ctl: error: could not send to 127.0.0.1:%d\n", options.port);
        return kExitFailure;
    }

    std::printf ("sent %s = %g to 127.0.0.1:%d\n", id.toRawUTF8(), *value, options.port);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty())
        return usageError ("no command given");

    if (arguments.contains ("-h") || arguments.contains ("--help"))
    {
        std::fputs (kUsage, stdout);
        return 0;
    }

    const auto parsed = parseOptions (arguments);
    if (const auto* error = std::get_if<juce::String> (&parsed))
        return usageError (*error);

    const auto& options = std::get<Options> (parsed);
    const auto command = options.positional[0];

    if (command == "ping")
        return ping (options);
    if (command == "param")
        return param (options);

    return usageError ("unknown command '" + command + "'");
}
