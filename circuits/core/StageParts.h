#pragma once

// Small building blocks of the stage life cycle: rate clamp, enable ramp, pending discrete
// settings and the stereo buffer wrapper.



namespace velmar::circuits
{

// Rates of 1000 Hz or less (and NaN) run as 1000 Hz.
constexpr double clampSampleRate (double sampleRate) noexcept
{
    return sampleRate > 1000.0 ? sampleRate : 1000.0;
}

// The 20 ms enable ramp: output = (1 - r) x dry + r x processed. Easy to get wrong: at a rate
// where 20 ms is one sample or less the step is 1, so the switch is immediate.
struct EnableRamp
{
    double position = 1.0;
    double step = 1.0 / 960.0;

    void prepare (double sampleRate) noexcept
    {
        const double length = 0.02 * sampleRate;
        step = length > 1.0 ? 1.0 / length : 1.0;
    }

    void snap (bool enabled) noexcept { position = enabled ? 1.0 : 0.0; }

    // Moves one step towards the target and returns the new position.
    double advance (bool enabled) noexcept
    {
        if (enabled)
            position = position + step < 1.0 ? position + step : 1.0;
        else
            position = position - step > 0.0 ? position - step : 0.0;
        return position;
    }

    double mix (double dry, double processed) const noexcept
    {
        return (1.0 - position) * dry + position * processed;
    }
};

// A discrete setting (model index, flags): a request that differs from the effective value (the
// pending one while pending) becomes pending; apply() copies it to the current value.
template <typename T>
struct PendingSetting
{
    T current {};
    T pending {};
    bool isPending = false;

    const T& effective() const noexcept { return isPending ? pending : current; }

    // True when the value became pending (the stage then runs applyPendingChanges at once).
    bool request (const T& value) noexcept
    {
        if (value == effective())
            return false;
        pending = value;
        isPending = true;
        return true;
    }

    // True when a pending value was applied (the stage then redoes what depends on it).
    bool apply() noexcept
    {
        if (! isPending)
            return false;
        current = pending;
        isPending = false;
        return true;
    }
};

// The stages' processBuffer: one channel (or a null second pointer) runs as left = right = x with
// the left result written back; with two or more, channels 0 and 1 are the pair and the rest stay.
template <typename Stage, typename Sample>
void processStereoBuffer (Stage& stage, Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || channels[0] == nullptr)
        return;

    Sample* left = channels[0];
    Sample* right = numChannels >= 2 ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        double l = static_cast<double> (left[i]);
        double r = right != nullptr ? static_cast<double> (right[i]) : l;
        stage.processSample (l, r);
        left[i] = static_cast<Sample> (l);
        if (right != nullptr)
            right[i] = static_cast<Sample> (r);
    }
}

} // namespace velmar::circuits
