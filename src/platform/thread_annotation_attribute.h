// The one compiler switch behind common/thread_annotations.h: Clang understands the
// thread-safety attributes, other compilers get nothing.
#pragma once

#if defined(__clang__)
#define TARKO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARKO_THREAD_ANNOTATION(x)
#endif
