// What the effect built around a plug-in's editor view, or in place of a view
// the plug-in does not have. The plug-in record owns it and ends it before the
// view goes, so nothing of it outlives the view or the module's code.
#pragma once

namespace pendrel {

class IEmbedding {
public:
    virtual ~IEmbedding() = default;
    // Shows the controller's current values again (window thread, periodic).
    virtual void refresh() {}
    // The plug-in crashed: nothing of it may be called or released from now
    // on (the owner then leaves this object behind, not destroyed).
    virtual void abandon() {}
};

} // namespace pendrel
