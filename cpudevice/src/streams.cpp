// Streams and events of the CPU device. Work runs at once, so a stream is a name to check and an
// event the time it was recorded. A kernel's failure is the device's (runtime.cpp), not a stream's:
// every synchronising call of every stream and host thread returns it until cudaDeviceReset.
#include "internal.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>

struct zudediv_cpudevice_stream {
    unsigned flags = 0;
};

struct zudediv_cpudevice_event {
    bool timed = true;
    bool recorded = false;
    std::chrono::steady_clock::time_point when;
};

namespace {

// Every live stream and event, so that a destroyed or made-up handle is refused, not followed.
struct registry {
    std::mutex lock;
    std::set<cudaStream_t> streams;
    std::set<cudaEvent_t> events;
};

// Made on first use and never destroyed, like the memory table: users' globals may destroy their
// streams and events at exit.
registry& handles()
{
    static registry* const r = new registry;
    return *r;
}

cudaError_t record(cudaError_t error)
{
    zudediv::cpudevice::record_error(error);
    return error;
}

bool is_default(cudaStream_t stream)
{
    return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}

// What a call that uses stream returns first: the device's failure, or a handle that names no live
// stream (recorded either way); cudaSuccess when it may go on.
cudaError_t stream_refusal(cudaStream_t stream)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    return zudediv::cpudevice::stream_is_live(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

}  // namespace

namespace zudediv {
namespace cpudevice {

bool stream_is_live(cudaStream_t stream)
{
    if (is_default(stream)) return true;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.streams.count(stream) != 0;
}

void destroy_streams_and_events()
{
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    for (cudaStream_t s : r.streams) delete s;
    for (cudaEvent_t e : r.events) delete e;
    r.streams.clear();
    r.events.clear();
}

}  // namespace cpudevice
}  // namespace zudediv

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags)
{
    if (stream == nullptr || (flags & ~cudaStreamNonBlocking) != 0) return record(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    auto* made = new (std::nothrow) zudediv_cpudevice_stream;
    if (made == nullptr) return record(cudaErrorMemoryAllocation);
    made->flags = flags;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    try {
        r.streams.insert(made);
    } catch (...) {
        delete made;
        return record(cudaErrorMemoryAllocation);
    }
    *stream = made;
    return cudaSuccess;
}

// Releasing calls release their handle on a failed device too, and return its failure.
cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    if (is_default(stream)) return record(cudaErrorInvalidResourceHandle);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.streams.erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
    delete stream;
    return failed;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) { return stream_refusal(stream); }

cudaError_t cudaStreamQuery(cudaStream_t stream) { return stream_refusal(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags)
{
    (void)flags;
    const cudaError_t refused = stream_refusal(stream);
    if (refused != cudaSuccess) return refused;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.events.count(event) != 0 ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    return zudediv::cpudevice::copy_now(dst, src, n, kind);
}

cudaError_t cudaMemsetAsync(void* p, int value, std::size_t n, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    return zudediv::cpudevice::set_now(p, value, n);
}

cudaError_t cudaDeviceSynchronize() { return zudediv::cpudevice::device_failure(); }

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags)
{
    if (event == nullptr || (flags & ~(cudaEventBlockingSync | cudaEventDisableTiming)) != 0) {
        return record(cudaErrorInvalidValue);
    }
    auto* made = new (std::nothrow) zudediv_cpudevice_event;
    if (made == nullptr) return record(cudaErrorMemoryAllocation);
    made->timed = (flags & cudaEventDisableTiming) == 0;
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) {
        delete made;
        return failed;
    }
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    try {
        r.events.insert(made);
    } catch (...) {
        delete made;
        return record(cudaErrorMemoryAllocation);
    }
    *event = made;
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.events.erase(event) == 0) return record(cudaErrorInvalidResourceHandle);
    delete event;
    return failed;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream)
{
    const cudaError_t refused = stream_refusal(stream);
    if (refused != cudaSuccess) return refused;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.events.count(event) == 0) return record(cudaErrorInvalidResourceHandle);
    event->recorded = true;
    event->when = std::chrono::steady_clock::now();
    return cudaSuccess;
}

// The work before an event is done when it is recorded, so waiting for it can fail only as the
// device has failed: the event's stream, destroyed or another thread's, is no part of the answer.
cudaError_t cudaEventSynchronize(cudaEvent_t event)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.events.count(event) != 0 ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventQuery(cudaEvent_t event) { return cudaEventSynchronize(event); }

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end)
{
    if (ms == nullptr) return record(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.events.count(start) == 0 || r.events.count(end) == 0) return record(cudaErrorInvalidResourceHandle);
    if (!start->recorded || !end->recorded || !start->timed || !end->timed) {
        return record(cudaErrorInvalidResourceHandle);
    }
    const std::chrono::duration<double, std::milli> elapsed = end->when - start->when;
    *ms = float(elapsed.count());
    return cudaSuccess;
}
