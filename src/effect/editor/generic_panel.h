// Our own panel for a plug-in that has no editor view: one row per parameter
// the controller lists (title, a trackbar or a list of steps, the value text),
// drawn with the system's common controls. A change made here goes the way an
// edit in the plug-in's own editor goes: setParamNormalized on the controller,
// beginEdit/performEdit/endEdit on the host context, so the processor gets it
// with the next block.
//
// Window thread only. The panel holds one reference on the controller and on
// the handler; the plug-in record owns it (as its embedding), so it is gone
// before the module is freed. It calls the controller through the record's
// PluginCalls, and gives its reference back through them too.
#pragma once

#include "contract/runknown.h"
#include "effect/editor/parameter_rows.h"
#include "vst3/embedding.h"
#include "vst3/plugin_calls.h"
#include "vst3/plugin_thread.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace pendrel {

// Lengths at 96 dpi; the panel scales them to its display.
constexpr int kPanelRowHeight = 30;
constexpr int kPanelWidth = 512;
constexpr int kPanelMaxHeight = 450;  // taller content scrolls
constexpr size_t kPanelMaxRows = 500; // the rest is named in a note
constexpr int kTrackbarSteps = 1000;
constexpr COLORREF kPanelRowColours[2] = {RGB(238, 241, 246), RGB(222, 229, 239)};
constexpr const wchar_t* kPanelWindowClass = L"PENDREL_GENERIC_PANEL";

class GenericPanel final : public IEmbedding {
public:
    // Made as a visible child of `parent` at (0, 0) at its own size, laid out
    // for the display scale `scale` (1 at 96 dpi); null when the window could
    // not be made. `owner` (not owned; may be null) is kept alive while the
    // panel's window procedure runs: a host may release it from inside a
    // nested message loop that a call into the plug-in there runs. `calls`
    // (the plug-in record's) outlives the panel.
    static std::unique_ptr<GenericPanel>
    create(PluginCalls& calls, HWND parent,
           Steinberg::IPtr<Steinberg::Vst::IEditController> editController,
           Steinberg::IPtr<Steinberg::Vst::IComponentHandler> componentHandler,
           float displayScale = 1.0f, CRUnknown* owner = nullptr);
    ~GenericPanel() override;
    GenericPanel(const GenericPanel&) = delete;
    GenericPanel& operator=(const GenericPanel&) = delete;

    // Shows what the controller holds now where that moved since it was
    // last asked (a meter, a restore, the plug-in taking or changing a
    // value); rows being dragged are left alone.
    void refresh() override;
    // The rows made again from what the controller lists now (titles, steps,
    // number), in the same window, scrolled to the top; its size follows the
    // rows. True when the size changed.
    bool rebuild() override;
    // Every row's value and text read again, whether or not the value moved.
    void reread() override;
    bool size(Steinberg::ViewRect& rect) const override;

    SIZE size() const { return extent; }
    HWND window() const { return panelWindow; }
    size_t rowCount() const { return rows.size(); }

private:
    struct Row {
        ParameterRow parameter;
        HWND title = nullptr;
        HWND control = nullptr; // trackbar or combo box; none when read-only
        HWND value = nullptr;
        Steinberg::Vst::ParamValue shown = -1.0; // what the row stands at
        // What the controller answered when last asked. The row follows the
        // controller when that answer moves, not whenever it differs from
        // the row: a controller may take a value set here only after a block
        // (it answers the old one until then), and must not pull the row
        // back meanwhile.
        Steinberg::Vst::ParamValue reported = -1.0;
        bool editing = false; // a trackbar drag between beginEdit and endEdit
    };

    GenericPanel(PluginCalls& pluginCalls,
                 Steinberg::IPtr<Steinberg::Vst::IEditController> editController,
                 Steinberg::IPtr<Steinberg::Vst::IComponentHandler> componentHandler,
                 float displayScale);
    bool build(HWND parent);
    bool readRows(); // rows, note and size from the controller; true when they scroll
    void fill(bool scrolls);
    void addRow(size_t index);
    HWND makeChild(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                   int width, int height, int id);
    int px(int pixels) const; // a length at 96 dpi, at our scale
    int rowHeight() const;
    void show(Row& row, Steinberg::Vst::ParamValue value);
    void userChange(Row& row, Steinberg::Vst::ParamValue value, bool gestureEnds);
    void endGesture(Row& row);
    Row* rowOfControl(HWND control);
    void scrollTo(int position);
    void paint();
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    PluginCalls& calls; // the plug-in record's: every call to the controller
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler;
    CRUnknown* owner = nullptr; // not owned
    PluginThread thread;        // the one that made the panel: its window's
    std::vector<Row> rows;
    HWND panelWindow = nullptr;
    std::wstring note; // after the rows: none shown, or how many left out
    int bandCount = 0; // the rows, and a note after them when some are left out or none is there
    HBRUSH brushes[2] = {nullptr, nullptr};
    const float scale;
    HINSTANCE instance = nullptr;
    HFONT font = nullptr;    // the controls' font
    HFONT ownFont = nullptr; // made for a scale other than 1; deleted with the panel
    SIZE extent{0, 0};
    int contentHeight = 0;
    int scrollPosition = 0;
    bool holdsClass = false;
};

} // namespace pendrel
