// Clang's thread-safety analysis: which lock guards a field, which locks a
// function needs or takes. The compiler checks them (tools/check-threads.sh
// runs it over src/); other compilers see nothing. Prefixed: the VST 3 SDK's
// RELEASE=1 would clash with the plain names.
#pragma once

#if defined(__clang__)
#define PENDREL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PENDREL_THREAD_ATTRIBUTE(x)
#endif

#define PENDREL_CAPABILITY(name) PENDREL_THREAD_ATTRIBUTE(capability(name))
#define PENDREL_SCOPED_CAPABILITY PENDREL_THREAD_ATTRIBUTE(scoped_lockable)
#define PENDREL_GUARDED_BY(lock) PENDREL_THREAD_ATTRIBUTE(guarded_by(lock))
#define PENDREL_PT_GUARDED_BY(lock) PENDREL_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define PENDREL_REQUIRES(...) PENDREL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define PENDREL_EXCLUDES(...) PENDREL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define PENDREL_ACQUIRE(...) PENDREL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define PENDREL_RELEASE(...) PENDREL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define PENDREL_TRY_ACQUIRE(...) PENDREL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define PENDREL_ASSERT_CAPABILITY(x) PENDREL_THREAD_ATTRIBUTE(assert_capability(x))
#define PENDREL_RETURN_CAPABILITY(x) PENDREL_THREAD_ATTRIBUTE(lock_returned(x))
#define PENDREL_NO_THREAD_SAFETY_ANALYSIS PENDREL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
