// Streams and events of the CPU device. Work runs at once, so a stream is a name to check and a
// place to keep the failure of its last failed kernel until a synchronising call returns it; an
// event is the time it was recorded.
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

struct zudediv_cpudevice_stream {
    cudaError_t failure = cudaSuccess;  // kept until a synchronising call returns it
};

struct zudediv_cpudevice_event {
    bool timed = true;
    bool recorded = false;
    std::chrono::steady_clock::time_point when;
    cudaStream_t stream = nullptr;  // where it was last recorded
};

namespace {

// Every live stream and event, so that a destroyed or made-up handle is refused, not followed.
struct registry {
    std::mutex lock;
    std::set<cudaStream_t> streams;
    std::set<cudaEvent_t> events;
    cudaError_t orphaned = cudaSuccess;  // kept by a stream destroyed before it was synchronised
};

registry& handles()
{
    static registry r;
    return r;
}

thread_local cudaError_t default_stream_failure = cudaSuccess;

cudaError_t record(cudaError_t error)
{
    zudediv::cpudevice::record_error(error);
    return error;
}

bool is_default(cudaStream_t stream)
{
    return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}

// Takes the failure kept for stream, which the caller checked is live (caller holds the lock for
// a created stream).
cudaError_t take_failure(cudaStream_t stream)
{
    cudaError_t& kept = is_default(stream) ? default_stream_failure : stream->failure;
    const cudaError_t failure = kept;
    kept = cudaSuccess;
    return failure;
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

void keep_stream_failure(cudaStream_t stream, cudaError_t error)
{
    if (is_default(stream)) {
        if (default_stream_failure == cudaSuccess) default_stream_failure = error;
        return;
    }
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.streams.count(stream) != 0 && stream->failure == cudaSuccess) stream->failure = error;
}

cudaError_t take_default_stream_failure() { return take_failure(nullptr); }

cudaError_t kept_stream_failure(cudaStream_t stream)
{
    if (is_default(stream)) return default_stream_failure;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.streams.count(stream) != 0 ? stream->failure : cudaSuccess;
}

void release_streams_and_events()
{
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    for (cudaStream_t s : r.streams) delete s;
    for (cudaEvent_t e : r.events) delete e;
    r.streams.clear();
    r.events.clear();
    r.orphaned = cudaSuccess;
    default_stream_failure = cudaSuccess;
}

}  // namespace cpudevice
}  // namespace zudediv

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags)
{
    if (stream == nullptr || (flags & ~cudaStreamNonBlocking) != 0) return record(cudaErrorInvalidValue);
    auto* made = new (std::nothrow) zudediv_cpudevice_stream;
    if (made == nullptr) return record(cudaErrorMemoryAllocation);
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.streams.insert(made);
    *stream = made;
    return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    if (is_default(stream)) return record(cudaErrorInvalidResourceHandle);
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.streams.erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
    if (r.orphaned == cudaSuccess) r.orphaned = stream->failure;
    for (cudaEvent_t e : r.events) {
        if (e->stream == stream) e->stream = nullptr;
    }
    delete stream;
    return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream)
{
    if (is_default(stream)) return record(take_failure(stream));
    registry& r = handles();
    cudaError_t failure = cudaSuccess;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        if (r.streams.count(stream) == 0)
            failure = cudaErrorInvalidResourceHandle;
        else
            failure = take_failure(stream);
    }
    return record(failure);
}

cudaError_t cudaStreamQuery(cudaStream_t stream)
{
    return zudediv::cpudevice::stream_is_live(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags)
{
    (void)flags;
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.events.count(event) != 0 ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    return zudediv::cpudevice::copy_now(dst, src, n, kind, false);
}

cudaError_t cudaMemsetAsync(void* p, int value, std::size_t n, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    return zudediv::cpudevice::set_now(p, value, n, false);
}

cudaError_t cudaDeviceSynchronize()
{
    cudaError_t failure = take_failure(nullptr);
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (failure == cudaSuccess) std::swap(failure, r.orphaned);
    for (cudaStream_t s : r.streams) {
        if (failure == cudaSuccess) failure = take_failure(s);
    }
    return record(failure);
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags)
{
    if (event == nullptr || (flags & ~(cudaEventBlockingSync | cudaEventDisableTiming)) != 0) {
        return record(cudaErrorInvalidValue);
    }
    auto* made = new (std::nothrow) zudediv_cpudevice_event;
    if (made == nullptr) return record(cudaErrorMemoryAllocation);
    made->timed = (flags & cudaEventDisableTiming) == 0;
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.events.insert(made);
    *event = made;
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.events.erase(event) == 0) return record(cudaErrorInvalidResourceHandle);
    delete event;
    return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record(cudaErrorInvalidResourceHandle);
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (r.events.count(event) == 0) return record(cudaErrorInvalidResourceHandle);
    event->recorded = true;
    event->when = std::chrono::steady_clock::now();
    event->stream = stream;
    return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event)
{
    cudaStream_t stream = nullptr;
    {
        registry& r = handles();
        const std::lock_guard<std::mutex> guard(r.lock);
        if (r.events.count(event) == 0) return record(cudaErrorInvalidResourceHandle);
        if (!event->recorded) return cudaSuccess;
        if (!is_default(event->stream)) {
            // The stream is live: destroying one forgets it in every event.
            return record(event->stream != nullptr ? take_failure(event->stream) : cudaSuccess);
        }
        stream = event->stream;
    }
    return record(take_failure(stream));
}

cudaError_t cudaEventQuery(cudaEvent_t event)
{
    registry& r = handles();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.events.count(event) != 0 ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end)
{
    if (ms == nullptr) return record(cudaErrorInvalidValue);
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
