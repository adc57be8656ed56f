// Building a chunk from a loaded plug-in and applying one to it. Each side
// writes into a stream of its own that starts empty, so position 0 is the
// start of its own state (a plug-in that patches its header there patches its
// own bytes); its bytes go straight after the header or the other side's
// part. The trailer that records both lengths follows (chunk_trailer.h).
#pragma once

#include "effect/state/chunk_trailer.h"
#include "vst3/state/growing_stream.h"
#include "vst3/vst3_plugin.h"

#include <string>
#include <vector>

namespace pendrel {

// What the status says when a plug-in refused the state it was handed.
constexpr char kStateUnreadableText[] = "The plugin could not read its state!";
// What it says when a plug-in's state could not be taken.
constexpr char kComponentStateFailed[] = "The plugin could not save its state!";
constexpr char kControllerStateFailed[] = "The plugin could not save its editor state!";
constexpr char kStateTooLarge[] = "Plugin state is too large to save!";

struct ChunkWrite {
    bool componentFailed = false;  // its getState failed: its part is left empty
    bool controllerFailed = false; // likewise for the controller
    bool tooLarge = false;         // the chunk would pass kLargestChunkBytes: `chunk` is unusable
};

// Appends the parts of `plugin` and the trailer to `chunk`, which holds the
// 1300-byte header already. A side whose getState fails adds no bytes (its
// length is 0), so the other side's bytes never stand in its place.
ChunkWrite appendPluginState(GrowingMemoryStream& chunk, VST3Plugin& plugin);

// Hands a Valid chunk's states to the plug-in: with a trailer each side gets a
// read-only stream over exactly its own part; without one, the old layout's
// single stream and the border found by the readers. A side without bytes is
// not handed over (the plug-in keeps its own defaults). False when the
// component reported that it could not read its state.
bool applyChunkState(VST3Plugin& plugin, const ChunkParts& parts);

// A chunk of the header alone, naming the module and the plug-in: what a
// project keeps of a plug-in whose state could not be read.
std::vector<unsigned char> namingChunk(const std::wstring& path, const std::string& name);

} // namespace pendrel
