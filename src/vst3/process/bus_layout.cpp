/*
 * Fits the host's one stereo pair to whatever audio buses a plug-in declares. Negotiation settles
 * the arrangements with the plug-in, takes its channel counts from what it then holds and gives
 * every channel a slot. That drops the scratch, so prepare has to follow before a layout that
 * needs scratch can bind a block. For each block bindAll points the slots at host channels or
 * scratch, and finishAll fills the host output afterwards where the plug-in had no channel for it.
 * One stereo bus each way takes a shorter path with its own fixed pointers.
 */
#include "vst3/process/bus_layout.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
// Plug-ins declaring more are treated as having this many; the host feeds
// none of them anyway.
constexpr int32 kMostBuses = 64;

// Equal pointers mean the host processes in place and nothing has to move; memmove also allows
// channels that partly overlap.
void copyChannel(float* target, const float* source, int32 numSamples) {
    if (target != source) {
        std::memmove(target, source, sizeof(float) * static_cast<size_t>(numSamples));
    }
}
} // namespace

// The same numbering assignSlots would give: the input has slots 0 and 1, the output starts at
// slot 2, four slots in all.
BusLayout::BusLayout() : inputs{{2, 0}}, outputs{{2, 2}}, channelSlots(4, nullptr) {
    inputBuffers.resize(1);
    outputBuffers.resize(1);
}

// Fills `buses` and `wanted` index for index, with an entry even for a bus whose queries fail, so
// that positions keep matching the plug-in's bus numbers. The first slots stay 0 until
// assignSlots.
void BusLayout::readBuses(PluginCalls& calls, IComponent* component, BusDirection dir,
                          std::vector<Bus>& buses, int32& main,
                          std::vector<SpeakerArrangement>& wanted, IAudioProcessor* processor) {
    buses.clear();
    wanted.clear();
    main = -1;
    int32 count = calls([&] { return component->getBusCount(kAudio, dir); }, int32{0});
    // A failed or negative count leaves this direction without buses and `main` at -1.
    count = std::max(0, std::min(count, kMostBuses));
    for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        const bool known = calls([&] { return component->getBusInfo(kAudio, dir, i, info); },
                                 kResultFalse) == kResultOk;
        if (main < 0 && known && info.busType == kMain) {
            main = i;
        }
        SpeakerArrangement current = 0;
        if (calls([&] { return processor->getBusArrangement(dir, i, current); }, kResultFalse) !=
            kResultOk) {
            // Without an answer the bus info decides: one channel gives mono, any other count
            // stereo, and a bus whose info failed too gets the empty arrangement.
            current = known ? SpeakerArr::kStereo : 0;
            if (known && info.channelCount == 1) {
                current = SpeakerArr::kMono;
            }
        }
        wanted.push_back(current);
        buses.push_back({known ? info.channelCount : 0, 0});
    }
    // Bus 0 is the main bus of plug-ins that flag none.
    if (main < 0 && count > 0) {
        main = 0;
    }
    if (main >= 0) {
        wanted[static_cast<size_t>(main)] = SpeakerArr::kStereo;
    }
}

// With either interface null the previous layout stays whole.
void BusLayout::negotiate(PluginCalls& calls, IComponent* component, IAudioProcessor* processor) {
    if (component == nullptr || processor == nullptr) {
        return;
    }
    std::vector<SpeakerArrangement> wantIn;
    std::vector<SpeakerArrangement> wantOut;
    readBuses(calls, component, kInput, inputs, mainIn, wantIn, processor);
    readBuses(calls, component, kOutput, outputs, mainOut, wantOut, processor);

    // Arrays of at least one element: some plug-ins read the first entry
    // without looking at the count.
    SpeakerArrangement none = 0;
    SpeakerArrangement* in = wantIn.empty() ? &none : wantIn.data();
    SpeakerArrangement* out = wantOut.empty() ? &none : wantOut.data();
    const int32 inCount = static_cast<int32>(wantIn.size());
    const int32 outCount = static_cast<int32>(wantOut.size());
    if (calls([&] { return processor->setBusArrangements(in, inCount, out, outCount); },
              kResultFalse) != kResultOk) {
        // Refused: what the plug-in has is what it gets, told back to it so
        // that it settles on that.
        for (int32 i = 0; i < inCount; ++i) {
            // `in` points into wantIn, so what is read here is what the second setBusArrangements
            // sends.
            calls.run(
                [&] { processor->getBusArrangement(kInput, i, wantIn[static_cast<size_t>(i)]); });
        }
        for (int32 i = 0; i < outCount; ++i) {
            calls.run(
                [&] { processor->getBusArrangement(kOutput, i, wantOut[static_cast<size_t>(i)]); });
        }
        calls.run([&] { processor->setBusArrangements(in, inCount, out, outCount); });
    }
    // The channel counts must match the arrangement the plug-in holds now.
    auto settle = [&calls, processor](BusDirection dir, std::vector<Bus>& buses,
                                      const std::vector<SpeakerArrangement>& asked) {
        for (size_t i = 0; i < buses.size(); ++i) {
            SpeakerArrangement held = asked[i];
            const auto index = static_cast<int32>(i);
            if (calls([&] { return processor->getBusArrangement(dir, index, held); },
                      kResultFalse) != kResultOk) {
                // The failed call may have written to `held`, so the asked arrangement is put
                // back.
                held = asked[i];
            }
            // Replaces the count from the bus info: stereo gives 2, the empty arrangement 0, and
            // such a bus takes no slots.
            buses[i].channels = SpeakerArr::getChannelCount(held);
        }
    };
    settle(kInput, inputs, wantIn);
    settle(kOutput, outputs, wantOut);

    // With no main bus the index is -1, which matches none, and all of them are switched off.
    for (int32 i = 0; i < inCount; ++i) {
        calls.run([&] { component->activateBus(kAudio, kInput, i, i == mainIn); });
    }
    for (int32 i = 0; i < outCount; ++i) {
        calls.run([&] { component->activateBus(kAudio, kOutput, i, i == mainOut); });
    }
    // Nothing feeds or reads event buses.
    for (BusDirection dir : {kInput, kOutput}) {
        const int32 events = std::min(
            calls([&] { return component->getBusCount(kEvent, dir); }, int32{0}), kMostBuses);
        for (int32 i = 0; i < events; ++i) {
            calls.run([&] { component->activateBus(kEvent, dir, i, false); });
        }
        if (dir == kInput) {
            // A negative answer passes the min above; the loop then does nothing and 0 is stored.
            eventInputs = std::max(0, events);
        }
    }
    assignSlots();
}

// Numbers the channels of all buses in one run, inputs first. A stereo input, a mono side input
// and a stereo output start at slots 0, 2 and 3, five slots in all.
void BusLayout::assignSlots() {
    int32 slot = 0;
    for (Bus& bus : inputs) {
        bus.firstSlot = slot;
        slot += bus.channels;
    }
    for (Bus& bus : outputs) {
        bus.firstSlot = slot;
        slot += bus.channels;
    }
    channelSlots.assign(static_cast<size_t>(slot), nullptr);
    inputBuffers.assign(inputs.size(), AudioBusBuffers{});
    outputBuffers.assign(outputs.size(), AudioBusBuffers{});
    needsScratch = false;
    // Only a main bus of exactly two channels is covered by the host's buffers. A six-channel main
    // bus still needs scratch for its channels 2 to 5.
    for (size_t b = 0; b < inputs.size(); ++b) {
        needsScratch |=
            inputs[b].channels > 0 && !(static_cast<int32>(b) == mainIn && inputs[b].channels == 2);
    }
    for (size_t b = 0; b < outputs.size(); ++b) {
        needsScratch |= outputs[b].channels > 0 &&
                        !(static_cast<int32>(b) == mainOut && outputs[b].channels == 2);
    }
    plainStereo = inputs.size() == 1 && outputs.size() == 1 && mainIn == 0 && mainOut == 0 &&
                  inputs[0].channels == 2 && outputs[0].channels == 2;
    // Sends the next block through bindAll, as ProcessData may still point at the previous
    // layout's arrays.
    stereoBound = false;
    // A new layout needs scratch for its own channels.
    scratch.clear();
    preparedSamples = 0;
}

void BusLayout::prepare(int32 maxSamples) {
    if (maxSamples <= 0) {
        return;
    }
    // Slots bound to host channels get room too, so the slot number alone gives the place: 5 slots
    // of 512 samples take 2560 floats.
    scratch.assign(needsScratch ? channelSlots.size() * static_cast<size_t>(maxSamples) : 0, 0.0f);
    preparedSamples = maxSamples;
}

bool BusLayout::bindAll(float* const* host, float* const* hostOut, int32 numSamples,
                        ProcessData& data) {
    if (plainStereo) {
        // The first block of the layout: what stays for its later blocks.
        stereoIn.numChannels = 2;
        stereoIn.channelBuffers32 = stereoSlots;
        stereoOut.numChannels = 2;
        stereoOut.channelBuffers32 = stereoSlots + 2;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &stereoIn;
        data.outputs = &stereoOut;
        // Set before bind is called, which then goes to bindSteady; unset, bind would come
        // straight back here.
        stereoBound = true;
        return bind(host, hostOut, numSamples, data);
    }
    if (needsScratch && numSamples > preparedSamples) {
        return false;
    }
    auto scratchChannel = [&](int32 slot) {
        // The stride is the prepared size, not the block's: with 512 prepared, slot 3 starts at
        // float 1536 for a shorter block too.
        return scratch.data() + static_cast<size_t>(slot) * static_cast<size_t>(preparedSamples);
    };
    const size_t bytes = sizeof(float) * static_cast<size_t>(numSamples);

    for (size_t b = 0; b < inputs.size(); ++b) {
        const Bus& bus = inputs[b];
        const bool main = static_cast<int32>(b) == mainIn;
        uint64 silence = 0;
        for (int32 c = 0; c < bus.channels; ++c) {
            const int32 slot = bus.firstSlot + c;
            float* channel = nullptr;
            if (main && bus.channels >= 2 && c < 2) {
                channel = host[c];
            } else if (main && bus.channels == 1) {
                channel = scratchChannel(slot);
                for (int32 i = 0; i < numSamples; ++i) {
                    // The average keeps a signal that is equal on both sides at its level: 0.8 and
                    // 0.8 give 0.8, 0.8 and 0 give 0.4.
                    channel[i] = 0.5f * (host[0][i] + host[1][i]);
                }
            } else {
                channel = scratchChannel(slot);
                // Cleared for every block, since scratch keeps what was last written to it.
                std::memset(channel, 0, bytes);
                // The flags have 64 bits and a shift by 64 or more is undefined. A six-channel
                // main input flags channels 2 to 5, which is 0x3C.
                if (c < 64) {
                    silence |= uint64(1) << c;
                }
            }
            channelSlots[static_cast<size_t>(slot)] = channel;
        }
        AudioBusBuffers& buffers = inputBuffers[b];
        buffers.numChannels = bus.channels;
        buffers.silenceFlags = silence;
        // A bus without channels may have a first slot one past the last, which must not be
        // indexed.
        buffers.channelBuffers32 =
            bus.channels > 0 ? &channelSlots[static_cast<size_t>(bus.firstSlot)] : nullptr;
    }
    for (size_t b = 0; b < outputs.size(); ++b) {
        const Bus& bus = outputs[b];
        const bool main = static_cast<int32>(b) == mainOut;
        for (int32 c = 0; c < bus.channels; ++c) {
            const int32 slot = bus.firstSlot + c;
            // Of the output scratch only a mono main output is read later, by finishAll; the rest
            // is dropped.
            channelSlots[static_cast<size_t>(slot)] =
                (main && bus.channels >= 2 && c < 2) ? hostOut[c] : scratchChannel(slot);
        }
        AudioBusBuffers& buffers = outputBuffers[b];
        buffers.numChannels = bus.channels;
        buffers.silenceFlags = 0;
        buffers.channelBuffers32 =
            bus.channels > 0 ? &channelSlots[static_cast<size_t>(bus.firstSlot)] : nullptr;
    }
    data.numInputs = static_cast<int32>(inputs.size());
    data.numOutputs = static_cast<int32>(outputs.size());
    data.inputs = inputBuffers.empty() ? nullptr : inputBuffers.data();
    data.outputs = outputBuffers.empty() ? nullptr : outputBuffers.data();
    return true;
}

void BusLayout::finishAll(float* const* host, float* const* hostOut, int32 numSamples) {
    if (mainOut < 0 || outputs[static_cast<size_t>(mainOut)].channels == 0) {
        copyChannel(hostOut[0], host[0], numSamples);
        copyChannel(hostOut[1], host[1], numSamples);
        return;
    }
    const Bus& bus = outputs[static_cast<size_t>(mainOut)];
    // With two or more channels the plug-in wrote its first two straight into hostOut, so only
    // mono is left to copy.
    if (bus.channels == 1) {
        const float* mono = channelSlots[static_cast<size_t>(bus.firstSlot)];
        copyChannel(hostOut[0], mono, numSamples);
        copyChannel(hostOut[1], mono, numSamples);
    }
}

} // namespace pendrel
