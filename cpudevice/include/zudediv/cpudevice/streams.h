// Streams and events of the CPU device. Work issued to a stream (a launch, an asynchronous copy or
// memset) runs at once, on the calling thread, before the call returns: a legal schedule of CUDA's
// rules (work on one stream in order; the legacy default stream waiting for, and waited for by,
// every blocking stream), with no concurrency between streams. A kernel that fails records
// cudaErrorLaunchFailure as the last error at once and leaves the device failed: every call below
// that uses a stream or an event then returns that error, for every stream and host thread, until
// cudaDeviceReset (runtime.h).
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/streams.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cstddef>

/// A stream made by cudaStreamCreate; null (and cudaStreamLegacy, cudaStreamPerThread) is the
/// calling thread's default stream.
typedef struct zudediv_cpudevice_stream* cudaStream_t;

/// An event made by cudaEventCreate.
typedef struct zudediv_cpudevice_event* cudaEvent_t;

// The default stream under its explicit names. NOLINTBEGIN(performance-no-int-to-ptr)
#define cudaStreamLegacy (reinterpret_cast<cudaStream_t>(1))
#define cudaStreamPerThread (reinterpret_cast<cudaStream_t>(2))
// NOLINTEND(performance-no-int-to-ptr)

/// Flags of cudaStreamCreateWithFlags (all streams behave alike on the CPU device). Like every flag
/// constant of the runtime, an int, as CUDA's are: what %d prints and int overloads take.
constexpr int cudaStreamDefault = 0x0;
constexpr int cudaStreamNonBlocking = 0x1;

/// Flags of cudaEventCreateWithFlags; an event made with cudaEventDisableTiming has no time.
constexpr int cudaEventDefault = 0x0;
constexpr int cudaEventBlockingSync = 0x1;
constexpr int cudaEventDisableTiming = 0x2;

/// Makes a stream; a null stream pointer fails with cudaErrorInvalidValue.
cudaError_t cudaStreamCreate(cudaStream_t* stream);

/// As cudaStreamCreate; flags other than cudaStreamDefault and cudaStreamNonBlocking fail with
/// cudaErrorInvalidValue.
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);

/// Releases a stream. The default stream and handles that name no live stream fail with
/// cudaErrorInvalidResourceHandle. On a failed device it still releases the stream, and returns the
/// device's error.
cudaError_t cudaStreamDestroy(cudaStream_t stream);

/// The device's error once a kernel has failed (recorded), else success: the stream's work is done.
/// Every call that takes a stream fails with cudaErrorInvalidResourceHandle, and does nothing, for
/// a handle that names no live stream.
cudaError_t cudaStreamSynchronize(cudaStream_t stream);

/// As cudaStreamSynchronize: the stream's work is done when the call that issued it returns.
cudaError_t cudaStreamQuery(cudaStream_t stream);

/// Makes later work on stream wait for event: it always has, so this only checks the handles.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);

/// cudaMemcpy as work on stream (checked as cudaMemcpy checks, copied at once).
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind,
                            cudaStream_t stream = nullptr);

/// cudaMemset as work on stream.
cudaError_t cudaMemsetAsync(void* p, int value, std::size_t n, cudaStream_t stream = nullptr);

/// Makes an event; a null event pointer fails with cudaErrorInvalidValue.
cudaError_t cudaEventCreate(cudaEvent_t* event);

/// As cudaEventCreate with flags (cudaEventDefault, cudaEventBlockingSync, cudaEventDisableTiming);
/// other flags fail with cudaErrorInvalidValue.
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);

/// Releases an event; a handle that names no live event fails with cudaErrorInvalidResourceHandle.
/// On a failed device as cudaStreamDestroy.
cudaError_t cudaEventDestroy(cudaEvent_t event);

/// Records event on stream: the work before it is done, so it takes the current time.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);

/// Waits for the work before the event's last record (done already): success, or the device's
/// error once a kernel has failed (recorded), whatever stream recorded the event and whether or not
/// it still lives.
cudaError_t cudaEventSynchronize(cudaEvent_t event);

/// As cudaEventSynchronize: what the event waits for is done.
cudaError_t cudaEventQuery(cudaEvent_t event);

/// Milliseconds from start's record to end's (negative when end was recorded first), to about a
/// microsecond. Fails with cudaErrorInvalidValue for a null ms, and with
/// cudaErrorInvalidResourceHandle when either event is not live, has never been recorded or was
/// made with cudaEventDisableTiming.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
