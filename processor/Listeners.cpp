// The processor's own listeners: edits mark the preset modified outside the change-suppression
// window, "output-oversampling" becomes a requested factor, and "input-enable" is a master switch
// over the nine section switches, run on the message thread.
#include "processor/ChangeSuppression.h"
#include "processor/Velmar212Processor.h"
#include "presets/PersonalPreferences.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
namespace
{
    const char* const masterId = "input-enable";

    const std::array<const char*, Velmar212Processor::numSections> sectionIds {
        "inputtransformer-enable", "filter-enable", "subcomp-enable", "hfcomp-enable", "hfsoftclip-enable",
        "compressor-enable", "eq-enable", "width-enable", "outputtransformer-enable",
    };

    // Slot 0 is the master switch, slots 1..9 the sections in the order above; -1 for other ids.
    int switchSlotOf (const juce::String& id) noexcept
    {
        if (id == masterId)
            return 0;
        for (size_t i = 0; i < sectionIds.size(); ++i)
            if (id == sectionIds[i])
                return (int) i + 1;
        return -1;
    }

    const juce::String& switchIdOfSlot (int slot)
    {
        static const juce::String ids[] = { masterId, sectionIds[0], sectionIds[1], sectionIds[2], sectionIds[3],
                                            sectionIds[4], sectionIds[5], sectionIds[6], sectionIds[7], sectionIds[8] };
        return ids[slot];
    }

    bool isMessageThread() noexcept
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
} // namespace

// Any thread, the audio thread included: up to the hand-over below only atomics are written.
void Velmar212Processor::parameterChanged (const juce::String& id, float value)
{
    if (hostValueAnnouncer.isAnnouncing() && isMessageThread())
        return; // a value repeated for the host, not a change

    if (! isSuppressingChangeNotifications() && ! presets::isPersonalPreference (id))
        presetModified.store (true);

    if (auto* p = parameters.getParameter (id))
        if (auto index = p->getParameterIndex(); index >= 0 && index < (int) lastNotifiedValues.size())
            lastNotifiedValues[(size_t) index].store (value);

    if (id == "output-oversampling")
    {
        requestedOversamplingIndex.store (std::isfinite (value) ? juce::jlimit (1, 4, (int) std::lround (value) + 1) : 1);
        return;
    }

    const int slot = switchSlotOf (id);
    if (slot < 0)
        return;

    if (! isMessageThread())
    {
        // Hand the change to the message thread without allocating or locking here: the latest
        // value per switch waits in its slot, stamped so that the relay keeps the order.
        const auto stamp = switchChangeCounter.fetch_add (1) + 1;
        postedSwitchChanges[(size_t) slot].store ((stamp << 1) | (value >= 0.5f ? 1u : 0u));
        return;
    }

    runMasterSwitch (slot, value);
}

// Message thread: runs the posted switch changes in the order they arrived. Changes posted before
// the last load ended are dropped, so a load always wins over them.
void Velmar212Processor::runPostedSwitchChanges()
{
    std::array<std::pair<std::uint64_t, int>, numSections + 1> due {};
    size_t count = 0;
    const auto floor = switchChangeFloor.load();
    for (size_t slot = 0; slot < postedSwitchChanges.size(); ++slot)
        if (const auto posted = postedSwitchChanges[slot].exchange (0); posted != 0 && (posted >> 1) > floor)
            due[count++] = { posted, (int) slot };

    std::sort (due.begin(), due.begin() + (std::ptrdiff_t) count);
    for (size_t i = 0; i < count; ++i)
        runMasterSwitch (due[i].second, (due[i].first & 1u) != 0 ? 1.0f : 0.0f);
}

void Velmar212Processor::discardPostedSwitchChanges() noexcept
{
    switchChangeFloor.store (switchChangeCounter.load());
}

void Velmar212Processor::runMasterSwitch (int slot, float value)
{
    if (masterSwitchBusy.exchange (true))
        return; // the master switch's own changes come back here

    if (slot == 0 && value < 0.5f)
    {
        for (size_t i = 0; i < sectionIds.size(); ++i)
            savedSectionEnables[i] = readSwitch (sectionIds[i], true);
        savedSectionEnablesValid = true;
        for (auto* id : sectionIds)
            setSectionEnable (id, false);
    }
    else if (slot == 0)
    {
        if (savedSectionEnablesValid)
        {
            for (size_t i = 0; i < sectionIds.size(); ++i)
                setSectionEnable (sectionIds[i], savedSectionEnables[i]);
            savedSectionEnablesValid = false;
        }
    }
    else if (value >= 0.5f && parameters.getRawParameterValue (masterId) != nullptr && ! readSwitch (masterId, true))
    {
        // A section switched on while the master is off switches the master on and drops the saved set.
        savedSectionEnablesValid = false;
        setSectionEnable (switchIdOfSlot (0), true);
    }

    masterSwitchBusy.store (false);
}

void Velmar212Processor::setSectionEnable (const juce::String& id, bool on)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    const float target = on ? 1.0f : 0.0f;
    if (std::abs (p->getValue() - target) < 0.0001f)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (target);
    p->endChangeGesture();
}

// The parameter tree copies every change into the state tree later, on the message thread; such an
// echo of a value already seen by parameterChanged is not a new edit (it may arrive after a load's
// suppression window has closed).
void Velmar212Processor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    static const juce::Identifier valueId ("value");
    if (property != valueId || isSuppressingChangeNotifications())
        return;

    if (tree.hasType ("PARAM"))
    {
        const auto id = tree.getProperty ("id").toString();
        if (presets::isPersonalPreference (id))
            return;
        if (auto* p = parameters.getParameter (id))
        {
            const auto index = p->getParameterIndex();
            const float value = (float) tree.getProperty (valueId);
            if (index >= 0 && index < (int) lastNotifiedValues.size()
                && lastNotifiedValues[(size_t) index].load() == value)
                return;
        }
    }
    presetModified.store (true);
}

// The parameter tree passes a restored value on only when it differs from the snapped real value it
// holds, so a parameter a host left between two legal values (a switch at 0.27 restored to off)
// would keep the host's value and the host would never hear of the restore. Each parameter takes
// its restored value here first; the tree then finds nothing left to change. Afterwards the host
// is told every value, except after the VST3 host's own state restore, where the host reads every
// value back itself.
void Velmar212Processor::valueTreeRedirected (juce::ValueTree&)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    for (const auto& child : parameters.state)
    {
        if (! child.hasType (paramType))
            continue;
        auto* p = parameters.getParameter (child.getProperty (idProperty).toString());
        if (p == nullptr)
            continue;

        const auto stored = (float) child.getProperty (valueProperty, p->convertFrom0to1 (p->getDefaultValue()));
        const auto restored = p->convertTo0to1 (p->convertFrom0to1 (p->convertTo0to1 (stored)));
        if (p->getValue() != restored)
            p->setValueNotifyingHost (restored);
    }

    if (! (restoringHostState && wrapperType == wrapperType_VST3))
        hostValueAnnouncer.requestAnnouncement();
}
} // namespace velmar
