/*
 * Takes hold of the host's objects in init and supplies plain defaults: a fixed name and size,
 * stereo only, and audio copied from input to output unchanged.
 */
#include "contract/arpluginhelper.h"

namespace pendrel {

int ARPluginHelper::init(HINSTANCE instance, int version, RHost* hostObject) {
    // Checked before anything is stored, so a refused version leaves the object untouched and
    // takes no reference.
    if (version != kContractVersion) {
        return 0;
    }
    moduleInstance = instance;
    // reset adopts a reference without adding one, so the count is raised first for the one the
    // holder gives back.
    hostObject->addRef();
    host.reset(hostObject);
    // On failure the host leaves editorHost null; the host reference stays
    // held until destruction either way.
    if (host->getService(kEditorHostServiceId, reinterpret_cast<void**>(editorHost.put())) != 0) {
        return 0;
    }
    return 1;
}

void ARPluginHelper::getEffectName(RString** name) {
    *name = stringFromUtf16(L"Unknown Effect");
}

int ARPluginHelper::supportsChannels(int inputChannels, int outputChannels) {
    return inputChannels == 2 && outputChannels == 2 ? 1 : 0;
}

void ARPluginHelper::getEditorSize(int* width, int* height) {
    *width = 200;
    *height = 100;
}

void ARPluginHelper::copyStereo(float** inputs, float** outputs, int sampleCount) {
    for (int i = 0; i < sampleCount; ++i) {
        outputs[0][i] = inputs[0][i];
        outputs[1][i] = inputs[1][i];
    }
}

void ARPluginHelper::processAudio(float** inputs, float** outputs, int sampleCount) {
    copyStereo(inputs, outputs, sampleCount);
}

ARPluginHelper::~ARPluginHelper() = default;

} // namespace pendrel
