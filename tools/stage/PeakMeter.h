#pragma once

/** A peak meter's ballistics, in dB: it jumps up to a new peak at once,
    falls back at kReleaseDbPerSecond, and keeps a hold mark at the highest
    peak for kHoldSeconds before that mark falls too. */
class PeakMeter
{
public:
    static constexpr float kFloorDb = -60.0f;
    static constexpr float kReleaseDbPerSecond = 20.0f;
    static constexpr double kHoldSeconds = 1.5;

    /** Takes the latest linear peak after `seconds` have passed since the
        last update. Peaks that are not finite numbers count as silence. */
    void update (float linearPeak, double seconds) noexcept;

    float getLevelDb() const noexcept { return levelDb; }
    float getHoldDb() const noexcept { return holdDb; }
    /** True while the meter still falls, or its hold is still showing above the floor. */
    bool isMoving() const noexcept { return levelDb > kFloorDb || holdDb > kFloorDb; }

    static float toDb (float linearPeak) noexcept;

private:
    float levelDb = kFloorDb;
    float holdDb = kFloorDb;
    double holdAge = 0.0;
};
