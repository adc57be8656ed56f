// A loadable module with no VST 3 entry points.
extern "C" __declspec(dllexport) int NotAnEffect() {
    return 42;
}
