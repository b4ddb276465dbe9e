// The host's program list: the factory presets, in the registry's order. Selecting one applies it
// inside the change-suppression window, framed as a load for the audio thread.
#include "processor/ChangeSuppression.h"
#include "processor/DebugLog.h"
#include "processor/Velmar212Processor.h"
#include "presets/FactoryPresets.h"

namespace velmar
{
int Velmar212Processor::getNumPrograms()
{
    return (int) presets::getFactoryPresets().programs.size();
}

int Velmar212Processor::getCurrentProgram()
{
    return currentProgram.load();
}

const juce::String Velmar212Processor::getProgramName (int index)
{
    const auto& programs = presets::getFactoryPresets().programs;
    return index >= 0 && index < (int) programs.size() ? programs[(size_t) index].name : juce::String();
}

void Velmar212Processor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram.store (index);
    markProgramChanged();
    {
        // The end of the load runs even when the load throws: a count left raised would make the
        // audio thread wait out its limit on every later load.
        struct EndOfLoad
        {
            Velmar212Processor& owner;
            ~EndOfLoad() { owner.finishLoad(); }
        } endOfLoad { *this };

        const ScopedChangeSuppression suppress;
        presets::loadFactoryPreset (parameters, index);
    }
    snapshotPreviousValues();

    // A host that changed the program from one of its own threads may not have heard the new values.
    hostValueAnnouncer.requestAnnouncement();

    DebugLog::getInstance().logStartupWith ([&]
        { return "applied factory preset " + juce::String (index) + ": " + getProgramName (index); });
}
} // namespace velmar
