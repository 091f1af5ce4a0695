#pragma once

// The shared group file: one small file that every instance on the machine
// and the outside control-surface program map into memory. Its layout is a
// contract with programs this code base does not contain, so every offset is
// fixed and checked below. All fields are little-endian and naturally
// aligned; after initialisation every access is an atomic load or store.

#include <array>
#include <cstddef>
#include <cstdint>

namespace DepthGroup
{
constexpr int kNumSlots = 64;
constexpr int kNumGroups = 24;
constexpr int kNumLinked = 12;
constexpr std::uint32_t kLayoutVersion = 3;

/** The group trim the control surface writes and instances apply, in dB. */
constexpr float kMinTrimDb = -100.0f;
constexpr float kMaxTrimDb = 24.0f;

/** The linked parameters, in slot and command order. */
constexpr std::array<const char*, kNumLinked> kLinkedParams { "depth", "room", "size",   "air", "tone",  "early",
                                                              "late",  "glue", "dampen", "pan", "width", "tilt" };

struct GroupFileHeader
{
    std::uint32_t version;
    std::uint32_t reserved;
};

struct InstanceSlot
{
    std::uint32_t active;        // 0 free, 1 claimed
    std::int32_t groupNumber;    // 1..24, or 0 for none
    float values[kNumLinked];    // plain values, kLinkedParams order
    std::uint64_t owner;         // non-zero while claimed: process id << 32 | instance
    float outputPeak;            // linear peak of the owner's last block
    std::uint32_t inputChannels; // as of the owner's last prepareToPlay
};

struct SurfaceCommand
{
    std::uint32_t sequence; // changed for every new value; 0 never issued
    float plainValue;
};

struct GroupSettings
{
    std::uint8_t surfaceBytes[32]; // owned by the control surface
    std::uint32_t surfaceWords[3]; // owned by the control surface: 0, 1, 0 at initialisation
    std::uint32_t mute;
    float trimDb;
    float interactionAmount; // percent; above 0.5 the interaction filter is on
    float positionX;
    float positionY;
    float positionZ;
};

struct GroupFile
{
    GroupFileHeader header;
    InstanceSlot slots[kNumSlots];
    SurfaceCommand commands[kNumGroups][kNumLinked];
    GroupSettings settings[kNumGroups];
};

constexpr std::size_t kGroupFileSize = 8552;

static_assert (sizeof (GroupFileHeader) == 8);
static_assert (sizeof (InstanceSlot) == 72);
static_assert (offsetof (InstanceSlot, groupNumber) == 4);
static_assert (offsetof (InstanceSlot, values) == 8);
static_assert (offsetof (InstanceSlot, owner) == 56);
static_assert (offsetof (InstanceSlot, outputPeak) == 64);
static_assert (offsetof (InstanceSlot, inputChannels) == 68);
static_assert (sizeof (SurfaceCommand) == 8);
static_assert (offsetof (SurfaceCommand, plainValue) == 4);
static_assert (sizeof (GroupSettings) == 68);
static_assert (offsetof (GroupSettings, surfaceWords) == 32);
static_assert (offsetof (GroupSettings, mute) == 44);
static_assert (offsetof (GroupSettings, trimDb) == 48);
static_assert (offsetof (GroupSettings, interactionAmount) == 52);
static_assert (offsetof (GroupSettings, positionX) == 56);
static_assert (offsetof (GroupSettings, positionY) == 60);
static_assert (offsetof (GroupSettings, positionZ) == 64);
static_assert (offsetof (GroupFile, slots) == 8);
static_assert (offsetof (GroupFile, commands) == 4616);
static_assert (offsetof (GroupFile, settings) == 6920);
static_assert (sizeof (GroupFile) == kGroupFileSize);

/** Atomic access to fields of the mapping, shared with other processes.
    Sequentially consistent, as every reader and writer of the file expects. */
template <typename T>
T load (const T& field) noexcept
{
    T value;
    __atomic_load (&field, &value, __ATOMIC_SEQ_CST);
    return value;
}

template <typename T>
void store (T& field, T value) noexcept
{
    __atomic_store (&field, &value, __ATOMIC_SEQ_CST);
}

inline bool compareAndSwap (std::uint32_t& field, std::uint32_t expected, std::uint32_t desired) noexcept
{
    return __atomic_compare_exchange_n (&field, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

inline bool compareAndSwap (std::uint64_t& field, std::uint64_t expected, std::uint64_t desired) noexcept
{
    return __atomic_compare_exchange_n (&field, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

/** Index of a linked parameter, or -1. */
int linkedIndexOf (const char* parameterId) noexcept;
} // namespace DepthGroup
