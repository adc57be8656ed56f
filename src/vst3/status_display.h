// The system's status sink: every message of a load, a save or a restore goes here.
#pragma once

namespace pendrel {

class IStatusDisplay {
public:
    virtual void showError(const char* text) = 0; // NUL-terminated UTF-8
    virtual void showInfo(const char* text) = 0;

protected:
    ~IStatusDisplay() = default;
};

} // namespace pendrel
