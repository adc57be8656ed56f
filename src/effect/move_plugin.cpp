// The loaded plug-in moved to the place its settings now choose (the user
// flipped "Run in a separate process"): its state is taken as a save takes
// it, and a new instance is built with it, as a restore into an empty effect
// builds one. The project's chunk is the same before and after, byte for byte.
#include "effect/pendrel_plugin.h"

#include "effect/state/chunk_layout.h"
#include "effect/threads/effect_scopes.h"

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace pendrel {

void PendrelPlugin::reloadKeepingState() {
    VST3Plugin* current = loaded();
    if (current == nullptr || current->crashed()) {
        return;
    }
    const std::wstring path(record.modulePath, wcsnlen(record.modulePath, kModulePathUnits));
    const std::string name = current->name();
    const bool first = record.loadedKey.first;
    const std::vector<unsigned char> header = namingChunk(path, name);
    auto stream = owned(new GrowingMemoryStream());
    stream->write(const_cast<unsigned char*>(header.data()),
                  static_cast<Steinberg::int32>(header.size()), nullptr);
    const ChunkWrite outcome = appendPluginState(*stream, *current);
    if (current->crashed()) {
        return; // switched off on the way out, with its own text
    }
    // Without its whole state it stays where it is: a move must lose nothing.
    const char* failure = outcome.tooLarge           ? kStateTooLarge
                          : outcome.componentFailed  ? kComponentStateFailed
                          : outcome.controllerFailed ? kControllerStateFailed
                                                     : nullptr;
    if (failure != nullptr) {
        showError(failure);
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream->getData());
    auto chunk = std::make_shared<const std::vector<unsigned char>>(
        bytes, bytes + static_cast<size_t>(stream->getSize()));
    const ChunkParts parts = splitChunk(chunk->data(), static_cast<int64_t>(chunk->size()));

    {
        FlagScope busy(record.loading);
        std::vector<unsigned char>().swap(record.keptChunk);
        forgetGood();
        replacePlugin(path.c_str(), name.c_str(), true, &parts);
        if (loaded() == nullptr) {
            // Not loadable there: the project keeps the state it had.
            record.keptChunk = *chunk;
        } else {
            record.loadedKey.first = record.loadedKey.first || first;
            rememberGood(chunk->data(), chunk->size(), chunk);
        }
    }
    drainPending();
}

} // namespace pendrel
