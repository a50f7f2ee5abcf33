// Lock annotations the compiler checks. Clang with -Wthread-safety proves that every member marked
// TARKO_GUARDED_BY(m) is touched only with m held; other compilers see nothing.
#pragma once

#include "platform/thread_annotation_attribute.h"

#define TARKO_CAPABILITY(name) TARKO_THREAD_ANNOTATION(capability(name))
#define TARKO_SCOPED_CAPABILITY TARKO_THREAD_ANNOTATION(scoped_lockable)
#define TARKO_GUARDED_BY(m) TARKO_THREAD_ANNOTATION(guarded_by(m))
#define TARKO_PT_GUARDED_BY(m) TARKO_THREAD_ANNOTATION(pt_guarded_by(m))
#define TARKO_REQUIRES(...) TARKO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TARKO_EXCLUDES(...) TARKO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TARKO_ACQUIRE(...) TARKO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TARKO_RELEASE(...) TARKO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TARKO_TRY_ACQUIRE(...) TARKO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TARKO_RETURN_CAPABILITY(m) TARKO_THREAD_ANNOTATION(lock_returned(m))
#define TARKO_NO_THREAD_SAFETY_ANALYSIS TARKO_THREAD_ANNOTATION(no_thread_safety_analysis)
