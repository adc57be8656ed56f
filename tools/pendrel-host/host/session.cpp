/*
 * Runs one effect from loading its library to its last release. start goes through a fixed order:
 * library, window, the two host services, effect object, init, channel check, rate and block size,
 * panel. Control then goes to the effect through effectObject, while its answers come back by
 * another path: labelChanged stores each coloured label text in lastStatus under statusGuard, and
 * sendChunk and saveState pump the waiting messages before they read it. finish takes down
 * whatever start had reached, so it also suits a start that failed halfway.
 */
#include "host/session.h"

#include "formats/file_io.h"
#include "host/message_pump.h"

#include <cstring>

namespace host {

namespace {

// The path field comes first and the name field starts at byte 1040, which makes a header of 1300
// bytes. moduleChunk and chunkModulePath both rely on this layout.
constexpr size_t kPathBytes = 1040; // 520 UTF-16 units
constexpr size_t kNameBytes = 260;

} // namespace

std::vector<unsigned char> moduleChunk(const std::wstring& modulePath,
                                       const std::string& className) {
    // The zero fill pads both fields and ends both strings; the loops below write no terminators
    // of their own.
    std::vector<unsigned char> chunk(kPathBytes + kNameBytes, 0);
    const size_t nameBytes = className.size() < kNameBytes - 1 ? className.size() : kNameBytes - 1;
    for (size_t i = 0; i < nameBytes; ++i) {
        chunk[kPathBytes + i] = static_cast<unsigned char>(className[i]);
    }
    // At most 519 units are copied, so bytes 1038 and 1039 stay zero and the path is ended even
    // when it had to be cut.
    const size_t units = modulePath.size() < 519 ? modulePath.size() : 519;
    for (size_t i = 0; i < units; ++i) {
        // Low byte first: the unit 0x03A9 is stored as A9 03.
        chunk[2 * i] = static_cast<unsigned char>(modulePath[i] & 0xff);
        chunk[2 * i + 1] = static_cast<unsigned char>(modulePath[i] >> 8);
    }
    return chunk;
}

std::wstring chunkModulePath(const std::vector<unsigned char>& chunk) {
    std::wstring path;
    // Reads whole pairs up to a zero unit, the end of the path field or the end of a shorter
    // chunk. A chunk of 5 bytes gives at most 2 units; its odd last byte is left alone.
    for (size_t i = 0; i + 1 < kPathBytes && i + 1 < chunk.size(); i += 2) {
        const wchar_t unit = static_cast<wchar_t>(chunk[i] | (chunk[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        path.push_back(unit);
    }
    return path;
}

Session::Session(StatusPrinter& statusPrinter) : printer(statusPrinter) {}

Session::~Session() {
    if (effectObject != nullptr) {
        finish();
    }
}

bool Session::start(const SessionSettings& settings, std::string& error) {
    printStatus = settings.printStatus;
    rate = settings.sampleRate;
    if (!module.load(settings.effectPath, error)) {
        return false;
    }
    if (!effectWindow.create(settings.visible, error)) {
        return false;
    }
    editorHost.reset(new EditorHost(effectWindow, *this));
    hostApplication.reset(new HostApplication(editorHost.get()));
    effectObject = module.createEffect();
    if (effectObject == nullptr) {
        error = "GetEffect gave no effect";
        return false;
    }
    if (effectObject->init(module.handle(), pendrel::kContractVersion, hostApplication.get()) !=
        1) {
        error = "the effect refused init with contract version 9980";
        return false;
    }
    // Set before the channel check, so that finish also shuts down an effect that is turned away
    // there.
    initialised = true;
    if (effectObject->supportsChannels(2, 2) != 1) {
        error = "the effect does not take stereo in and out";
        return false;
    }
    effectObject->setSampleRate(static_cast<float>(settings.sampleRate));
    effectObject->setBlockSize(settings.blockSize);
    // Connected before the panel opens. A change reported while openEditor still runs finds `open`
    // false and updates the title alone; openPanel does the sizing itself afterwards.
    effectWindow.onChanged = [this] { refreshFromEffect(); };
    openPanel();
    refreshFromEffect();
    return true;
}

void Session::openPanel() {
    if (open || effectObject == nullptr) {
        return;
    }
    effectObject->openEditor(effectWindow.effectArea());
    open = true;
    int width = 0, height = 0;
    effectObject->getEditorSize(&width, &height);
    effectWindow.resizeEffectArea(width, height);
}

void Session::closePanel() {
    if (!open) {
        return;
    }
    effectObject->closeEditor();
    open = false;
}

void Session::refreshFromEffect() {
    if (effectObject == nullptr) {
        return;
    }
    if (open) {
        int width = 0, height = 0;
        effectObject->getEditorSize(&width, &height);
        effectWindow.resizeEffectArea(width, height);
    }
    effectWindow.setTitle(L"Pendrel Host - " + effectName());
}

std::wstring Session::effectName() {
    pendrel::ScopedRef<pendrel::RString> name;
    effectObject->getEffectName(name.put());
    const wchar_t* text = name ? name->getText(nullptr) : nullptr;
    return text != nullptr ? text : L"";
}

// Success is the absence of a new error text, not a return value of the effect. With serial 4
// before the call, 4 afterwards is true even if the old text was an error; 5 in the error colour
// is false.
bool Session::sendChunk(const std::vector<unsigned char>& chunk, Status& result) {
    const int before = status().serial;
    effectObject->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    pumpMessages();
    result = status();
    return result.serial == before || !result.isError();
}

std::vector<unsigned char> Session::saveState(Status& result) {
    void* data = nullptr;
    const int size = effectObject->getStateChunk(&data);
    pumpMessages();
    result = status();
    // No data or a size of 0 or less gives an empty vector; otherwise the caller gets its own copy
    // of the bytes.
    if (data == nullptr || size <= 0) {
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

void Session::resume() {
    effectObject->resume();
    resumed = true;
}

void Session::suspend() {
    // Passed on only after a resume, so finish can call this without knowing whether the effect
    // was running.
    if (resumed) {
        effectObject->suspend();
        resumed = false;
    }
}

// The order matters: the panel closes and processing stops while the effect is still initialised,
// then shutdown, then the release. An effect whose init was refused is released without shutdown.
// A second call returns at once, because effectObject is null by then.
void Session::finish() {
    if (effectObject == nullptr) {
        return;
    }
    closePanel();
    suspend();
    if (initialised) {
        effectObject->shutdown();
    }
    effectObject->release();
    effectObject = nullptr;
    pumpMessages();
}

bool Session::hostReferencesReturned() const {
    // What is left are the session's own references: one on each service,
    // plus the one the host application holds on the editor service.
    return effectObject == nullptr && hostApplication->references() == 1 &&
           editorHost->references() == 2 && ControlWindow::live() == 0;
}

Status Session::status() {
    std::lock_guard<std::mutex> lock(statusGuard);
    return lastStatus;
}

void Session::pumpMessages() {
    dispatchWaiting();
}

void Session::labelChanged(HostLabel& label) {
    if (!label.hasColour()) {
        return; // the caption, not the status text
    }
    Status shown;
    {
        // The text is copied under the lock and printed after it, so a slow console does not hold
        // up a thread that asks for status().
        std::lock_guard<std::mutex> lock(statusGuard);
        lastStatus.text = toUtf8(label.text());
        lastStatus.colour = label.colour();
        ++lastStatus.serial;
        shown = lastStatus;
    }
    if (printStatus) {
        printer.line((shown.isError() ? "status (error): " : "status: ") + shown.text);
    }
}

} // namespace host
