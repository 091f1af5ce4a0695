// libFuzzer target for the OSC datagram decoder: any bytes, as many as a
// datagram can carry, must decode without crashing, hanging or reading out
// of bounds (built with AddressSanitizer and UBSan).

#include "remote/OscPacket.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > Osc::kMaxPacketSize)
        return 0;

    const auto* bytes = reinterpret_cast<const char*> (data);
    std::size_t touched = 0;

    Osc::forEachMessage (bytes, size,
                         [&] (const char* message, std::size_t length)
                         {
                             if (message < bytes || message + length > bytes + size)
                                 std::abort();

                             if (const auto decoded = Osc::decodeMessage (message, length))
                                 for (const char c : decoded->address)
                                     touched += static_cast<unsigned char> (c) + decoded->argument.size();
                         });

    return touched == 1 ? 0 : 0;
}
