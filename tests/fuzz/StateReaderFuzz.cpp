// Fuzzes the state reader: any bytes either restore a state whose next chunk is readable again, or
// change nothing; nothing crashes.
#include "processor/Velmar212Processor.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI framework;
    velmar::Velmar212Processor processor;
    juce::MemoryBlock pristine;
};

Fixture* fixture = nullptr;

juce::MemoryBlock stateOf (velmar::Velmar212Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

bool passesTheHeaderChecks (const std::uint8_t* data, size_t size)
{
    return size > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356
           && (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4) > 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture(); // lives for the whole run
    fixture->pristine = stateOf (fixture->processor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& p = fixture->processor;
    p.setStateInformation (fixture->pristine.getData(), (int) fixture->pristine.getSize()); // the same start every time
    const auto before = stateOf (p);

    p.setStateInformation (data, (int) size);
    const auto after = stateOf (p);

    if (! passesTheHeaderChecks (data, size) && after != before)
        __builtin_trap(); // a chunk that fails the format checks changed something

    // Whatever was accepted, the next chunk must be one the reader accepts again.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VELMAR_STATE"))
        __builtin_trap();
    for (auto* param : p.getParameters())
        if (! std::isfinite (param->getValue()))
            __builtin_trap();
    return 0;
}
