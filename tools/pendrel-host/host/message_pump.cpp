#include "host/message_pump.h"

#include <algorithm>
#include <vector>

namespace host {

void dispatchWaiting() {
    std::vector<HWND> painted;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_PAINT) {
            if (std::find(painted.begin(), painted.end(), message.hwnd) != painted.end()) {
                return; // it stays due: a paint is no message taken from the queue
            }
            painted.push_back(message.hwnd);
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace host
