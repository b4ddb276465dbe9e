// The host's saved state: the parameter tree "VELMAR_STATE" with the UI state as root properties and
// the previous values and favourite slots as two children, in the framework's binary XML form; and
// the processor-side UI state that travels in it.
#include "processor/ChangeSuppression.h"
#include "processor/Velmar212Processor.h"
#include "presets/PresetFile.h"
#include "presets/SafeXml.h"

#include <cfloat>
#include <cmath>

namespace velmar
{
namespace
{
    // The same marker that JUCE's copyXmlToBinary writes at the front, so chunks from
    // getStateInformation pass the test in parseChunk.
    constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!"

    const juce::Identifier previousValuesType ("VelmarPreviousValues");
    const juce::Identifier favouritesType ("Favourites");

    // The normalised value clamped to 0..1 (NaN to 0), mapped to the parameter's units and snapped.
    float realValueOf (const juce::RangedAudioParameter& p)
    {
        const float v = p.getValue();
        // The comparison is false for NaN, which is how NaN ends up at 0 along with negative
        // values.
        return p.convertFrom0to1 (v >= 0.0f ? juce::jmin (v, 1.0f) : 0.0f);
    }

    // A stored double as a finite float: beyond the float range the conversion would give ±inf.
    float storedFloat (double d) noexcept
    {
        // Infinity and NaN become 0, whereas a finite 1e300 is held at FLT_MAX.
        if (! std::isfinite (d))
            return 0.0f;
        return (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
    }

    // Marks the replacement of the tree as the host's own restore, however the replacement ends.
    struct HostStateRestore
    {
        explicit HostStateRestore (std::atomic<bool>& f) : flag (f) { flag.store (true); }
        ~HostStateRestore() { flag.store (false); }
        std::atomic<bool>& flag;
    };

    // Lookups by name later take the first match, so after this a repeated child counts with its
    // last copy. Without a match, last stays -1 and nothing is removed.
    void keepOnlyLastChildOfType (juce::ValueTree& root, const juce::Identifier& type)
    {
        int last = -1;
        for (int i = 0; i < root.getNumChildren(); ++i)
            if (root.getChild (i).hasType (type))
                last = i;
        // Going backwards keeps the indexes still to be visited valid after a removal. With
        // children P, F, P, last is 2 and only index 0 is removed.
        for (int i = root.getNumChildren(); --i >= 0;)
            if (i != last && root.getChild (i).hasType (type))
                root.removeChild (i, nullptr);
    }

    std::unique_ptr<juce::XmlElement> parseChunk (const void* data, int sizeInBytes)
    {
        // The header takes 8 bytes, the marker and the text length, and at least one byte of text
        // must follow.
        if (data == nullptr || sizeInBytes <= 8)
            return {};
        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};
        // Read as signed, so a length of 2^31 or more turns negative and is refused with the zero
        // length. A length beyond the data is cut to what is there: 500 claimed in a chunk of 108
        // bytes gives 100.
        const auto length = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length <= 0)
            return {};

        // Text that is not UTF-8 is not a chunk we wrote; refusing it also keeps the decoder from
        // reading past the end of the data on a truncated sequence.
        const auto textBytes = (size_t) juce::jmin (length, sizeInBytes - 8);
        if (! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) textBytes))
            return {};
        return presets::parseUntrustedXml (juce::String::fromUTF8 (bytes + 8, (int) textBytes));
    }

    // What a favourite slot may hold: a parameter tree without the instance's own children, so slots
    // never carry favourites or previous values of their own. Anything else is no tree.
    juce::ValueTree slotTreeFrom (const juce::ValueTree& stored)
    {
        if (! presets::isStateTree (stored))
            return {};
        // A ValueTree is a handle to shared data, so removing children without this copy would
        // also take them from the caller's tree.
        auto copy = stored.createCopy();
        presets::removeInstanceChildren (copy);
        return copy;
    }
} // namespace

// Changes the tree in place; setStateInformation runs it before any value is taken from the tree.
void sanitiseStateValues (juce::ValueTree& tree)
{
    presets::sanitisePresetState (tree);
}

//==============================================================================
void Velmar212Processor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState returns a separate deep copy, so the properties and children added below do not
    // enter the live tree.
    auto state = parameters.copyState();
    presets::removeInstanceChildren (state); // stale ones a restored chunk left in the live tree

    // Written as hexadecimal text because the seed uses all 64 bits and setStateInformation reads
    // it back with getHexValue64.
    state.setProperty ("velmarInstanceSeed", juce::String::toHexString ((juce::int64) getInstanceSeed()).toLowerCase(), nullptr);
    state.setProperty ("selectedSkin", getSelectedSkin(), nullptr);
    // Left out until a width is known, so a restore then keeps the width the processor already
    // has.
    if (const int pixels = editorWidth.load(); pixels > 0)
        state.setProperty ("editorWidth", pixels, nullptr);
    state.setProperty ("lastPresetName", getLastPresetName(), nullptr);
    state.setProperty ("lastPresetSource", getLastPresetSource(), nullptr);
    state.setProperty ("presetModified", isPresetModified() ? 1 : 0, nullptr);

    juce::ValueTree previous (previousValuesType);
    previous.setProperty ("version", 1, nullptr);
    {
        const juce::ScopedLock sl (previousValuesLock);
        for (const auto& [id, value] : previousValues)
        {
            juce::ValueTree param ("Param");
            param.setProperty ("id", juce::String::fromUTF8 (id.c_str()), nullptr);
            param.setProperty ("value", (double) value, nullptr);
            previous.appendChild (param, nullptr);
        }
    }
    state.appendChild (previous, nullptr);

    juce::ValueTree favourites (favouritesType);
    {
        const juce::ScopedLock sl (favouritesLock);
        // Empty slots are written as well, and the index counts from 1, which restoreFavourites
        // undoes.
        for (int i = 0; i < numFavouriteSlots; ++i)
        {
            const auto& slot = favouriteSlots[(size_t) i];
            juce::ValueTree entry ("Slot");
            entry.setProperty ("index", i + 1, nullptr);
            entry.setProperty ("occupied", slot.occupied ? 1 : 0, nullptr);
            entry.setProperty ("name", slot.name, nullptr);
            // A tree node can have only one parent, so the entry gets a copy and the slot keeps
            // its own tree.
            if (slot.occupied && slot.state.isValid())
                entry.appendChild (slot.state.createCopy(), nullptr);
            favourites.appendChild (entry, nullptr);
        }
    }
    state.appendChild (favourites, nullptr);

    // Cleared first, so that the host gets an empty block if no XML can be made.
    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// The chunk is parsed and checked before anything changes, so a refused one leaves the current
// state whole. Then the order matters: framing first, seed and UI values next, the parameter tree
// after that, and finally the previous values, which read the new parameters.
void Velmar212Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VELMAR_STATE"))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! presets::isStateTree (state))
        return;

    keepOnlyLastChildOfType (state, previousValuesType);
    keepOnlyLastChildOfType (state, favouritesType);
    // Cleaning comes before the framing and the reads below, so they all work on the cleaned tree.
    sanitiseStateValues (state);

    // While blocks are running, the audio thread turns the restore into one re-initialising transition.
    const bool framed = prepared && ! noBlockProcessedSincePrepare;
    // The re-initialisation request is raised last: an audio thread that sees it also sees the
    // transition flag and the pending load set before it.
    if (framed)
    {
        presetTransitionRequested.store (true);
        snapshotParameterHash();
        pendingPresetLoads.fetch_add (1);
        reinitRequested.store (true);
    }

    // The end of the framing runs however the restore ends, or every later load would wait for it.
    struct EndOfLoad
    {
        Velmar212Processor& owner;
        bool framed;
        ~EndOfLoad()
        {
            // This also covers the early exits and exceptions after this point. An unframed
            // restore has no load to end and only drops the posted switch changes.
            if (framed)
                owner.finishLoad();
            else
                owner.discardPostedSwitchChanges();
        }
    } endOfLoad { *this, framed };

    if (state.hasProperty ("velmarInstanceSeed"))
    {
        const auto seed = (std::uint64_t) state.getProperty ("velmarInstanceSeed").toString().getHexValue64();
        // 0 stands for no usable seed, which is also what text without hex digits gives. An
        // unchanged seed is skipped.
        if (seed != 0 && seed != getInstanceSeed())
            setInstanceSeed (seed); // installed by the next block, or by the preparation below
    }

    if (state.hasProperty ("selectedSkin"))
        setSelectedSkin (state.getProperty ("selectedSkin").toString());

    // A width outside 300..4000 is ignored, not clamped, and then the restore counter does not
    // move either.
    if (state.hasProperty ("editorWidth"))
        if (const int pixels = (int) state.getProperty ("editorWidth"); pixels >= 300 && pixels <= 4000)
        {
            editorWidth.store (pixels);
            stateRestoreCount.fetch_add (1);
        }

    // Unlike the skin, a missing name or source is not skipped: it reads as empty text and clears
    // the old one.
    setLastPresetName (state.getProperty ("lastPresetName").toString());
    setLastPresetSource (state.getProperty ("lastPresetSource").toString());
    setPresetModified (state.hasProperty ("presetModified") && (int) state.getProperty ("presetModified") != 0);

    {
        // Both guards cover the replacement alone. They end in reverse order, so the host-restore
        // flag falls while changes are still suppressed.
        const ScopedChangeSuppression suppress;
        const HostStateRestore hostRestore { restoringHostState };
        parameters.replaceState (state);
    }

    // Has to follow replaceState, because it takes its baseline from the parameters' current
    // values.
    restorePreviousValues (state);
    restoreFavourites (state);

    float oversampling = 1.0f;
    if (auto* raw = parameters.getRawParameterValue ("output-oversampling"))
        oversampling = raw->load();
    // The choice index 0..3 becomes a request of 1..4, so a raw 2 requests 3. Limiting before the
    // rounding keeps lround within the range of its result, and a value that is not finite
    // requests 1.
    requestedOversamplingIndex.store (std::isfinite (oversampling)
                                          ? juce::jlimit (1, 4, (int) std::lround (juce::jlimit (-1.0f, 4.0f, oversampling)) + 1)
                                          : 1);

    if (prepared)
    {
        // The callback lock keeps audio blocks out while the preparation runs.
        const juce::ScopedLock sl (getCallbackLock());
        // Tested again under the lock, because a first block may have run since framed was worked
        // out. In that case no request has been raised yet, and the branch below raises it.
        if (noBlockProcessedSincePrepare)
            prepareToPlay (hostSampleRate, maxSubBlock); // the new state takes effect before the first block
        else if (! framed)
            reinitRequested.store (true);
    }
}

void Velmar212Processor::finishLoad() noexcept
{
    // Posted switch changes are dropped before the load is declared over, so they cannot act on
    // the values just restored.
    discardPostedSwitchChanges();
    endProgramLoad();
}

void Velmar212Processor::restorePreviousValues (const juce::ValueTree& state)
{
    const auto stored = state.getChildWithName (previousValuesType);
    if (! stored.isValid())
    {
        // A state without this child gets the current values as its previous ones. The call comes
        // before the lock below, as snapshotPreviousValues takes that lock itself.
        snapshotPreviousValues();
        return;
    }

    const juce::ScopedLock sl (previousValuesLock);
    previousValues.clear();
    for (const auto& entry : stored)
    {
        const auto id = entry.getProperty ("id").toString();
        // Entries without an id are skipped, and of two with the same id the later one wins.
        if (id.isNotEmpty())
            previousValues[id.toStdString()] = storedFloat ((double) entry.getProperty ("value"));
    }

    // The previous values come from the chunk, but the baseline is always read from the live
    // parameters, so the two may differ after a restore.
    baselineValues.clear();
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            baselineValues[ranged->getParameterID().toStdString()] = realValueOf (*ranged);
}

void Velmar212Processor::restoreFavourites (const juce::ValueTree& state)
{
    const auto stored = state.getChildWithName (favouritesType);

    const juce::ScopedLock sl (favouritesLock);
    // All slots are emptied even if the state has no favourites, so none survive from the project
    // before.
    for (auto& slot : favouriteSlots)
        slot = {};

    if (! stored.isValid())
        return;

    for (const auto& entry : stored)
    {
        // A missing index reads as 0 and is skipped like any other outside 1..numFavouriteSlots;
        // index 3 fills array element 2.
        const int index = (int) entry.getProperty ("index", 0);
        if (index < 1 || index > numFavouriteSlots)
            continue;
        auto& slot = favouriteSlots[(size_t) index - 1];
        slot.occupied = (int) entry.getProperty ("occupied", 0) != 0;
        slot.name = entry.getProperty ("name").toString();
        if (slot.occupied && entry.getNumChildren() > 0)
            if (auto tree = slotTreeFrom (entry.getChild (0)); tree.isValid())
                slot.state = tree;
    }
}

//==============================================================================
juce::String Velmar212Processor::getSelectedSkin() const
{
    const juce::ScopedLock sl (skinLock);
    return selectedSkin;
}

void Velmar212Processor::setSelectedSkin (const juce::String& name)
{
    // Only these two exact names are accepted; anything else leaves the current skin selected.
    if (name != "amok" && name != "nevy")
        return;
    const juce::ScopedLock sl (skinLock);
    selectedSkin = name;
}

juce::String Velmar212Processor::getLastPresetName() const
{
    const juce::ScopedLock sl (presetNameLock);
    return lastPresetName;
}

void Velmar212Processor::setLastPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (presetNameLock);
    lastPresetName = name;
}

juce::String Velmar212Processor::getLastPresetSource() const
{
    const juce::ScopedLock sl (presetNameLock);
    return lastPresetSource;
}

void Velmar212Processor::setLastPresetSource (const juce::String& source)
{
    const juce::ScopedLock sl (presetNameLock);
    lastPresetSource = source;
}

gui::PresetBarHooks::FavouriteSlotView Velmar212Processor::getFavouriteSlot (int slot) const
{
    // Slots are numbered from 1, and a number outside the range gives an empty view.
    if (slot < 1 || slot > numFavouriteSlots)
        return {};
    const juce::ScopedLock sl (favouritesLock);
    const auto& s = favouriteSlots[(size_t) slot - 1];
    return { s.occupied, s.name, s.state };
}

void Velmar212Processor::storeFavouriteSlot (int slot, const juce::String& name, const juce::ValueTree& state)
{
    if (slot < 1 || slot > numFavouriteSlots)
        return;
    // The copy is made before the lock is taken, so other users of the slots do not wait for it.
    auto tree = slotTreeFrom (state);
    const juce::ScopedLock sl (favouritesLock);
    auto& s = favouriteSlots[(size_t) slot - 1];
    // A tree that slotTreeFrom refuses leaves the slot unoccupied.
    s.occupied = tree.isValid();
    s.name = name;
    s.state = tree;
}

void Velmar212Processor::clearFavouriteSlot (int slot)
{
    if (slot < 1 || slot > numFavouriteSlots)
        return;
    const juce::ScopedLock sl (favouritesLock);
    favouriteSlots[(size_t) slot - 1] = {};
}

// Sets previous and baseline values to the same current values, under one lock, so no reader that
// takes the lock finds one map filled and the other empty.
void Velmar212Processor::snapshotPreviousValues()
{
    const juce::ScopedLock sl (previousValuesLock);
    previousValues.clear();
    baselineValues.clear();
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = ranged->getParameterID().toStdString();
            const float value = realValueOf (*ranged);
            previousValues[id] = value;
            baselineValues[id] = value;
        }
}

float Velmar212Processor::realParameterValue (const juce::String& id) const
{
    if (auto* p = parameters.getParameter (id))
        return realValueOf (*p);
    // An unknown id reads as 0, which a caller cannot tell from a parameter that stands at 0.
    return 0.0f;
}
} // namespace velmar
