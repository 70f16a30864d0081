#pragma once
// The library's whole public interface: six functions with C linkage.
//
// Texts are zero-terminated byte strings in code page 936 (GBK) owned by the
// host; each call copies them on entry and keeps nothing of them. Calls are
// synchronous and run on the caller's thread. No error escapes a call: every
// failure comes back as the function's status.

#include <stdint.h>

#if defined(_WIN32)
#  define LISD_EXPORT __declspec(dllexport)
#  if defined(_M_IX86) || defined(__i386__)
#    define LISD_CALL __stdcall
#  else
#    define LISD_CALL
#  endif
#else
#  define LISD_EXPORT __attribute__((visibility("default")))
#  define LISD_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Starts the library: settings, database connection, lookup data, node
// parameters. Returns 1 when started, 0 when start-up failed. `reserved` is ignored.
LISD_EXPORT int32_t LISD_CALL DoInitializeDLL(int32_t reserved);

// Stops the library: closes the connection and frees the data module. Always 1.
LISD_EXPORT uint8_t LISD_CALL DoDestroyDLL(void);

// Signs a specimen in. 0 signed in; -1 failed (also when the request fetch
// failed or `operTime` is not a date and time); 1 no request; 2 already
// received; 3 already dispensed; 4 already signed in; 5 may not be signed in.
LISD_EXPORT int32_t LISD_CALL SampleSign(const char* serialNo, const char* operatorName,
                                         const char* operTime, int32_t sickTypeNo);

// Dispenses one specimen to instruments and benches; returns the run's status
// (0 done, 1 to 5 refused for a stated reason, -1 nothing done).
LISD_EXPORT int32_t LISD_CALL SampleDispense(const char* serialNo);

// Cancels the dispense of one specimen: 0 cancelled, 1 already reported,
// 2 declined by the user, -1 failed.
LISD_EXPORT int32_t LISD_CALL SampleDispenseCancel(const char* serialNo);

// Stands for the dispense result window, which the library does not show:
// it changes nothing (before start-up it writes a log line). Always -1.
LISD_EXPORT int32_t LISD_CALL SampleDispenseModify(void);

#ifdef __cplusplus
}
#endif
