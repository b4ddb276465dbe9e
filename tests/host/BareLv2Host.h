// A bare LV2 host, as Ardour and jalv are towards patch parameters: it knows no value of its own and
// learns each one only from the patch:Set messages the plug-in sends on its output port.
#pragma once

#include <juce_core/juce_core.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmar::test
{
// Loads one plug-in straight from its bundle, connects its ports to buffers it owns and steps it
// block by block. The constructor leaves an input event sequence open; set() appends to it, and
// run() closes it, processes a block, opens the next one and then reads the output events into
// `heard`. A change made with set() therefore reaches the plug-in only with the following run().
// State passes through save() and restore() as URI strings, because URID numbers belong to one
// host object. Check isRunning() first, since a failed load shows only there.
class BareLv2Host
{
public:
    static constexpr int blockSize = 512;

    /** A saved state: value bytes and atom type per property URI. */
    using SavedState = std::map<std::string, std::pair<std::vector<char>, std::string>>;

    BareLv2Host (const juce::File& bundle, const juce::String& pluginUri) : uri (pluginUri.toStdString())
    {
        // The plug-in calls back through the stored `this`, so the host object has to stay at one
        // address for as long as the plug-in lives.
        mapFeatureData = { this, [] (LV2_URID_Map_Handle h, const char* u) { return static_cast<BareLv2Host*> (h)->map (u); } };
        const auto library = bundle.getChildFile ("lib" + bundle.getFileNameWithoutExtension() + ".so");
        // Kept loaded for the process: the plug-in's framework may still run threads at unload.
        auto* lib = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        auto* entry = lib != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (lib, "lv2_descriptor")) : nullptr;
        // The entry function returns null past its last index, so the loop ends with either the
        // matching descriptor or null.
        for (uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
            if (uri == descriptor->URI)
                break;
        if (descriptor == nullptr)
            return;

        maxBlock = blockSize;
        // The option points at the member maxBlock, not at a copy, and the zeroed entry ends the
        // list.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &mapFeatureData }, { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // These are addresses of elements in `features`, so that vector must not grow after this.
        // LV2 expects the list to end with a null pointer.
        for (auto& f : features)
            featureList.push_back (&f);
        featureList.push_back (nullptr);

        handle = descriptor->instantiate (descriptor, 48000.0, bundle.getFullPathName().toRawUTF8(), featureList.data());
        if (handle == nullptr)
            return;

        lv2_atom_forge_init (&forge, &mapFeatureData);
        for (auto& channel : audio)
            channel.assign (blockSize, 0.0f);
        input.resize (65536);
        output.resize (65536);
        // Port numbers are fixed here, so they must follow the plug-in's own port order. The
        // buffers get their full size first, because a later resize could move the memory the
        // ports point to.
        for (uint32_t port = 0; port < 4; ++port)
            descriptor->connect_port (handle, port, audio[port].data());
        descriptor->connect_port (handle, 4, input.data());
        descriptor->connect_port (handle, 5, output.data());
        descriptor->connect_port (handle, 6, &latency);
        descriptor->connect_port (handle, 7, &freeWheeling);
        descriptor->connect_port (handle, 8, &enabled);
        if (descriptor->activate != nullptr)
            descriptor->activate (handle);
        if (descriptor->extension_data != nullptr)
            stateInterface = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        // Opened here so that set() already works before the first run().
        startSequence();
    }

    ~BareLv2Host()
    {
        if (handle == nullptr)
            return;
        if (descriptor->deactivate != nullptr)
            descriptor->deactivate (handle);
        descriptor->cleanup (handle);
    }

    // Also false for a plug-in without the state interface, which save() and restore() use without
    // checking.
    bool isRunning() const noexcept { return handle != nullptr && stateInterface != nullptr; }

    /** Moves a control, as a generic editor does: a patch:Set in real units with the next block. */
    void set (const juce::String& id, float value)
    {
        // Frame 0 puts the change at the start of the block. Several calls before one run() queue
        // up in call order.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map ((uri + ":" + id.toStdString()).c_str()));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        // Closes only the object; the surrounding sequence stays open for further events.
        lv2_atom_forge_pop (&forge, &object);
    }

    /** One block of silence; every patch:Set the plug-in sends updates `heard`. */
    void run()
    {
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // An output atom port is handed over as a Chunk whose size is the room after the header:
        // 65536 - 8 = 65528 bytes. The plug-in overwrites this header, so it is set again for each
        // block.
        out->atom.type = map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (output.size() - sizeof (LV2_Atom));
        for (int port = 0; port < 2; ++port)
            std::fill (audio[(size_t) port].begin(), audio[(size_t) port].end(), 0.0f);

        descriptor->run (handle, blockSize);
        // Done before the early return below, so that set() finds an open sequence whatever the
        // plug-in sent. The output lies in a separate buffer and stays readable.
        startSequence();

        if (out->atom.type != map (LV2_ATOM__Sequence))
            return;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The list of keys ends with 0, and a key the object lacks leaves its pointer null.
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != map (LV2_ATOM__URID)
                || value->type != map (LV2_ATOM__Float))
                continue;
            const auto name = juce::String (unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body));
            // The key is the text after the last colon, the same id that set() takes: "<plug-in
            // URI>:input-gain" is stored under "input-gain". A later message for the same id
            // replaces the value.
            heard[name.fromLastOccurrenceOf (":", false, false)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    /** Runs blocks, as a playing host does, until `done` holds or five seconds have passed: the
        plug-in sends what it announces from its own message thread with a later block. */
    bool runUntil (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // The condition is tested before the first block, so nothing runs if it already holds.
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
            run();
        return done();
    }

    SavedState save()
    {
        SavedState saved;
        // The callback cannot capture, so its handle carries both the host and the destination
        // map. The bytes are copied during the call.
        stateInterface->save (handle, [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                auto& self = *static_cast<std::pair<BareLv2Host*, SavedState*>*> (h);
                const auto* bytes = static_cast<const char*> (value);
                (*self.second)[self.first->unmap (key)] = { std::vector<char> (bytes, bytes + size), self.first->unmap (type) };
                return LV2_STATE_SUCCESS;
            },
            &(savingInto = { this, &saved }), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
        return saved;
    }

    /** Restores a saved state, or a preset's state (the factory presets store a program index). */
    void restore (const SavedState& state)
    {
        restoring = &state;
        stateInterface->restore (handle, [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& self = *static_cast<BareLv2Host*> (h);
                const auto it = self.restoring->find (self.unmap (key));
                // Null tells the plug-in that the state has no such property.
                if (it == self.restoring->end())
                    return nullptr;
                *size = it->second.first.size();
                *type = self.map (it->second.second.c_str());
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Points into the caller's map, which must stay unchanged until the restore call
                // returns.
                return it->second.first.data();
            },
            this, 0, featureList.data());
    }

    // Builds a state for restore() without touching the plug-in: the index as the four bytes of an
    // int32_t in the machine's own byte order.
    SavedState programPreset (int index) const
    {
        std::vector<char> bytes (sizeof (int32_t));
        const int32_t value = index;
        std::memcpy (bytes.data(), &value, sizeof (value));
        return { { uri + ":Program", { bytes, LV2_ATOM__Int } } };
    }

    std::map<juce::String, float> heard;

private:
    // Numbers start at 1, since LV2 reserves 0 for "no URID". The first URI gets 1, the second 2,
    // and asking for the first again returns 1. The lock covers calls from the plug-in's other
    // threads.
    LV2_URID map (const char* u)
    {
        const std::lock_guard<std::mutex> lock (mapLock);
        auto [it, added] = urids.emplace (u, (LV2_URID) uris.size() + 1);
        if (added)
            uris.push_back (u);
        return it->second;
    }

    // Gives an empty string for 0 or a number not handed out. It returns a copy because a
    // concurrent map() may move the strings.
    std::string unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mapLock);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
    }

    // Rewinds to the start of the input buffer, dropping the events of the block before.
    void startSequence()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size());
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    std::string uri;
    std::mutex mapLock;
    std::map<std::string, LV2_URID> urids;
    // URID n is at index n - 1, so entries may only be appended, in step with `urids` and under
    // mapLock.
    std::vector<std::string> uris;
    LV2_URID_Map mapFeatureData {};
    int32_t maxBlock = blockSize;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    std::array<std::vector<float>, 4> audio;
    std::vector<char> input, output;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::pair<BareLv2Host*, SavedState*> savingInto { nullptr, nullptr };
    const SavedState* restoring = nullptr;
};
} // namespace velmar::test
