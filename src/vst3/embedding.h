// What the effect built around a plug-in's editor view, or in place of a view
// the plug-in does not have. The plug-in record owns it and ends it before the
// view goes, so nothing of it outlives the view or the module's code (after a
// crash it ends too: see abandon).
#pragma once

#include <pluginterfaces/gui/iplugview.h>

namespace pendrel {

class IEmbedding {
public:
    virtual ~IEmbedding() = default;
    // Shows the controller's current values again (window thread, periodic).
    virtual void refresh() {}
    // The plug-in's parameters changed titles, ranges, steps or number: what
    // shows them is built again. True when that changed its size.
    virtual bool rebuild() { return false; }
    // The controller's values or their texts changed: all of them shown again,
    // not only those whose number moved.
    virtual void reread() {}
    // The size of what we drew in place of a view; false around a plug-in's
    // own view, which tells its size itself.
    virtual bool size(Steinberg::ViewRect&) const { return false; }
    // The plug-in crashed: nothing of it may be called or released from now
    // on. Lets go of the plug-in's objects without calling them, and leaves
    // behind what the plug-in may still reach; the owner then destroys this
    // object, which calls nothing of the plug-in any more.
    virtual void abandon() {}
};

} // namespace pendrel
