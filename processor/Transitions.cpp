// Load transitions: fade out, wait for the load, reset and re-apply, re-render the input history,
// fade back in.
#include "processor/Velmar212Processor.h"

namespace velmar
{
void Velmar212Processor::startTransitionIfNeeded() {}
void Velmar212Processor::resetAndApplyState() { transitionPending = false; }
void Velmar212Processor::applyParametersQuietly() {}
template <typename Sample> void Velmar212Processor::renderPreRoll() {}
void Velmar212Processor::finishTransition() { preRollSettling = false; }
void Velmar212Processor::advanceTransition (int) {}
void Velmar212Processor::cancelStageCrossfades() {}

std::uint64_t Velmar212Processor::computeParameterStateHash() const
{
    return 0;
}

template <typename Sample>
void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<Sample>&, int, int)
{
}

template void Velmar212Processor::renderPreRoll<float>();
template void Velmar212Processor::renderPreRoll<double>();
template void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<float>&, int, int);
template void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<double>&, int, int);
} // namespace velmar
