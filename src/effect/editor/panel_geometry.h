// The panel's fixed sizes and names: the bar above the plug-in's editor, the
// sizes the host is told with nothing to show, and the container below the bar.
#pragma once

#include <windows.h>

namespace pendrel {

// The bar's height: the container's top edge, and what is added to the view's
// height in every size the host is told.
constexpr int kTopBarHeight = 43;
// The panel with no plug-in (or none to show): 42 high, not 43. Wide enough
// for both buttons and the status of a load that failed: that is when the
// user most needs to read it.
constexpr int kEmptyPanelWidth = 480;
constexpr int kEmptyPanelHeight = 42;
// The width the host is told for a view: never less than the empty panel's, so
// a narrow editor leaves the bar room for its status. The container keeps
// the view's own width.
constexpr int hostWidthFor(int viewWidth) {
    return viewWidth > kEmptyPanelWidth ? viewWidth : kEmptyPanelWidth;
}
// The container with nothing in it, and before a view has told its size.
constexpr int kEmptyContainerWidth = kEmptyPanelWidth;
constexpr int kEmptyContainerHeight = -1;
constexpr int kFirstContainerSize = 100;

// Registered by init, never unregistered; containers have no behaviour of their own.
constexpr const wchar_t* kContainerClass = L"PENDREL_CONTAINER";
constexpr UINT kContainerResizeFlags =
    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER; // 0x216

} // namespace pendrel
