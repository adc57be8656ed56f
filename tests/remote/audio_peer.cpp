/*
 * Runs the worker side of the shared block area as a process of its own: it opens the area by
 * names from the command line, waits for blocks in a loop and answers each with a transformed copy
 * plus a record of what it read. The mode string picks one departure from that loop, such as a
 * pause, an exit or a malformed answer, tied to a block number. Normal answers go through
 * AudioBlockPeer, malformed ones through RogueAnswer, which maps the same section a second time
 * and writes the fields itself. On both paths echo runs first, so samples and points are in place
 * before an answer is raised.
 */
#include "audio_peer.h"

#include "block_echo.h"
#include "vst3/remote/audio_block.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Steinberg;
using pendrel::AreaLayout;
using pendrel::AreaNames;
using pendrel::AudioBlockPeer;
using pendrel::KernelHandle;
using pendrel::MappedView;
using pendrel::ParameterPoint;
using pendrel::PeerBlock;

namespace pendrel::test {

namespace {

// Widens byte by byte, which suits ASCII names; the cast through unsigned char keeps bytes above
// 127 from being sign-extended.
std::wstring wide(const char* text) {
    std::wstring out;
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

// Writes into the block's own outputs and returns how many points it wrote, the count that goes
// into the answer. With room for 10 points and 4 input points, it writes the 8 reports and the
// first 2 points.
int32 echo(const PeerBlock& block) {
    for (int32 o = 0; o < block.outputCount; ++o) {
        float* out = block.outputs[o];
        // echoSource takes a remainder by the input count, so a block without inputs has to be
        // settled before it is called.
        if (block.inputCount == 0) {
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(block.numSamples));
            continue;
        }
        const float* in = block.inputs[echoSource(o, block.inputCount)];
        for (int32 i = 0; i < block.numSamples; ++i) {
            out[i] = echoed(in[i]);
        }
    }
    // The order must follow the Report enum, whose values become the id offsets. A double holds a
    // 32-bit hash exactly, so a test can compare for equality.
    const double reports[reportCount] = {
        static_cast<double>(block.numSamples),
        static_cast<double>(block.inputCount),
        static_cast<double>(block.outputCount),
        static_cast<double>(block.pointCount),
        static_cast<double>(block.eventCount),
        static_cast<double>(
            fnv1a(block.points, sizeof(ParameterPoint) * static_cast<size_t>(block.pointCount))),
        static_cast<double>(
            fnv1a(block.events, sizeof(Vst::Event) * static_cast<size_t>(block.eventCount))),
        static_cast<double>(fnv1a(block.context, sizeof(Vst::ProcessContext)))};
    int32 written = 0;
    ParameterPoint* out = block.outputPoints;
    for (int32 r = 0; r < reportCount && written < block.outputPointCapacity; ++r) {
        out[written++] = {kReportBase + static_cast<Vst::ParamID>(r), 0, reports[r]};
    }
    // Input id 5 goes out as 0x80000005; report ids have the top bit clear, so the two kinds
    // cannot be confused.
    for (int32 i = 0; i < block.pointCount && written < block.outputPointCapacity; ++i) {
        const ParameterPoint& in = block.points[i];
        out[written++] = {in.id | kEchoFlag, in.sampleOffset, in.value};
    }
    return written;
}

// The answer of a worker that does not keep to the rules, written around the
// peer class (which would not write it): the block echoed, then spoilt.
class RogueAnswer {
public:
    // The limits must be those of the opened area, since send writes at the offsets derived from
    // them. What fails to open stays empty, for ready() to find.
    RogueAnswer(const AreaNames& names, const pendrel::AreaLimits& limits)
        : layout(pendrel::layoutFor(limits)), capacity(limits.pointCapacity) {
        section.reset(
            OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names.section.c_str()));
        if (section) {
            view =
                MappedView(MapViewOfFile(section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        }
        event.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, names.answer.c_str()));
    }
    bool ready() const { return view && event; }

    // Starts from a well-formed answer and spoils one thing by kind; a kind not listed here leaves
    // it well-formed.
    void send(const std::string& kind, const PeerBlock& block, int32 points) {
        auto* fields = reinterpret_cast<pendrel::AnswerFields*>(view.get() + layout.answer);
        auto* written = reinterpret_cast<ParameterPoint*>(view.get() + layout.outputPoints);
        auto* number = reinterpret_cast<pendrel::SharedNumber*>(view.get() + layout.answerNumber);
        fields->result = kResultOk;
        fields->pointCount = points;
        std::uint64_t raised = block.number;
        if (kind == "count-over") {
            fields->pointCount = capacity + 1;
        } else if (kind == "count-huge") {
            fields->pointCount = INT_MAX;
        } else if (kind == "count-negative") {
            fields->pointCount = -1;
        } else if (kind == "count-lowest") {
            fields->pointCount = INT_MIN;
        } else if (kind == "offset-past") {
            // Offsets within a block end at numSamples - 1, so 64 is the first bad one for 64
            // samples. An empty block gets 1, as 0 is what the reports carry anyway.
            written[points - 1].sampleOffset = block.numSamples > 0 ? block.numSamples : 1;
        } else if (kind == "offset-negative") {
            written[0].sampleOffset = -1;
        } else if (kind == "number-ahead") {
            raised = block.number + 7;
        }
        // Raised last, so whoever waits for the number finds the spoilt fields already written.
        pendrel::raiseNumber(*number, raised, event.get());
    }

private:
    AreaLayout layout;
    int32 capacity;
    KernelHandle section;
    MappedView view;
    KernelHandle event;
};

} // namespace

// Returns 2 for too few arguments, 3 or 4 when something cannot be opened, and 0 when the wait
// brings no block or a hold is over.
int runAudioPeer(int argc, char** argv) {
    if (argc < 8) {
        return 2;
    }
    const std::string mode = argv[2];
    const AreaNames names{wide(argv[3]), wide(argv[4]), wide(argv[5])};
    KernelHandle owner(
        OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(argv[6], nullptr, 10))));
    const std::wstring control = wide(argv[7]);
    KernelHandle held(OpenEventW(EVENT_MODIFY_STATE, FALSE, (control + L".held").c_str()));
    KernelHandle release(OpenEventW(SYNCHRONIZE, FALSE, (control + L".release").c_str()));
    const size_t colon = mode.find(':');
    const std::string kind = mode.substr(0, colon);
    // "late:12" gives the kind "late" and block 12; a mode without a colon is taken whole and
    // applies from 0.
    const std::uint64_t from =
        colon == std::string::npos ? 0 : std::strtoull(mode.c_str() + colon + 1, nullptr, 10);

    std::unique_ptr<AudioBlockPeer> peer = AudioBlockPeer::open(names);
    if (!owner || !held || !release || !peer) {
        return 3;
    }
    RogueAnswer rogue(names, peer->limits());
    if (!rogue.ready()) {
        return 4;
    }
    bool heldOnce = false;
    std::uint64_t rogueAnswered = 0;
    for (;;) {
        if (peer->waitForBlock(60000, owner.get()) != AudioBlockPeer::Wait::block) {
            return 0;
        }
        const PeerBlock& block = peer->block();
        if (block.number == rogueAnswered) {
            // The peer class did not see that answer: it offers the block
            // again until the next one comes.
            Sleep(1);
            continue;
        }
        const bool due = block.number >= from;
        if (kind == "die" && due) {
            ExitProcess(7);
        }
        if (kind == "hold" && due) {
            SetEvent(held.get());
            // Stays alive without answering, so that the owner sees a silent worker and not an
            // ended one.
            WaitForSingleObject(owner.get(), 60000);
            return 0;
        }
        // Later blocks are due as well; heldOnce keeps them from pausing again.
        if (kind == "late" && due && !heldOnce) {
            heldOnce = true;
            SetEvent(held.get());
            WaitForSingleObject(release.get(), 60000);
        }
        const int32 points = echo(block);
        // Equality, not due: one block alone gets the bad answer, and the blocks after it are
        // echoed.
        if (kind.rfind("garbage-", 0) == 0 && block.number == from) {
            rogue.send(kind.substr(8), block, points);
            rogueAnswered = block.number;
            continue;
        }
        peer->answer(kResultOk, points);
    }
}

} // namespace pendrel::test
