/*
 * Keeps a count of lends per thread, so nested lends on one thread add up and a lend made on one
 * thread gives no rights to another.
 */
#include "vst3/plugin_thread.h"

#include <cstdio>
#include <cstdlib>

namespace pendrel {

namespace {
thread_local int lentScopes = 0;
} // namespace

bool PluginThread::isCurrent() const {
    return GetCurrentThreadId() == id || lentScopes > 0;
}

void PluginThread::wrongThread(const char* call) const {
    std::fprintf(stderr, "pendrel: %s called on thread %lu; the plug-in lives on thread %lu\n",
                 call, static_cast<unsigned long>(GetCurrentThreadId()),
                 static_cast<unsigned long>(id));
    // abort need not flush open streams, so the report is pushed out first.
    std::fflush(stderr);
    std::abort();
}

PluginThreadLend::PluginThreadLend() {
    ++lentScopes;
}

PluginThreadLend::~PluginThreadLend() {
    --lentScopes;
}

int PluginThreadLend::scopes() {
    return lentScopes;
}

void PluginThreadLend::restoreScopes(int count) {
    lentScopes = count;
}

} // namespace pendrel
