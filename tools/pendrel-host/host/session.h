// One effect, driven as a host drives it: the library loaded, the effect made
// and initialised, rate and block size given, its panel open in the window,
// plug-ins and state handed over as state chunks, and the orderly end.
#pragma once

#include "host/editor_host.h"
#include "host/effect_module.h"
#include "host/effect_window.h"
#include "host/status_printer.h"

#include "contract/scoped_ref.h"

#include <mutex>
#include <string>
#include <vector>

namespace host {

constexpr COLORREF kInfoColour = 0x32FF00;
constexpr COLORREF kErrorColour = 0x6464FF;

// What the effect's status label shows.
struct Status {
    std::string text;
    COLORREF colour = 0;
    int serial = 0; // counts the texts shown so far
    bool isError() const { return colour == kErrorColour; }
};

struct SessionSettings {
    std::wstring effectPath; // Pendrel.ae
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool visible = false;
    bool printStatus = true;
};

// The chunk that makes the effect load a module: the header alone, with the
// module's full path and the name of the effect class to take (empty: the
// module's first).
std::vector<unsigned char> moduleChunk(const std::wstring& modulePath,
                                       const std::string& className = "");
std::wstring chunkModulePath(const std::vector<unsigned char>& chunk);

class Session final : private LabelObserver {
public:
    explicit Session(StatusPrinter& printer);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool start(const SessionSettings& settings, std::string& error);
    void openPanel();
    void closePanel();
    bool panelOpen() const { return open; }

    // Hands a chunk to the effect; false when the effect answered with an
    // error text (in `status`).
    bool sendChunk(const std::vector<unsigned char>& chunk, Status& status);
    std::vector<unsigned char> saveState(Status& status);

    void resume();
    void suspend();
    // shutdown and the last release; the host's objects must then be free.
    void finish();
    bool hostReferencesReturned() const;

    pendrel::RAudioEffect* effect() const { return effectObject; }
    double sampleRate() const { return rate; }
    EffectWindow& window() { return effectWindow; }
    std::wstring effectName();
    Status status();
    // What waits for this thread now (host/message_pump.h).
    void pumpMessages();

private:
    void labelChanged(HostLabel& label) override;
    void refreshFromEffect();

    StatusPrinter& printer;
    EffectModule module;
    EffectWindow effectWindow;
    pendrel::ScopedRef<EditorHost> editorHost;
    pendrel::ScopedRef<HostApplication> hostApplication;
    pendrel::RAudioEffect* effectObject = nullptr; // one reference
    bool initialised = false;                      // init answered 1: the effect is to be shut down
    bool open = false;
    bool resumed = false;
    bool printStatus = true;
    double rate = 48000.0;
    std::mutex statusGuard;
    Status lastStatus;
};

} // namespace host
