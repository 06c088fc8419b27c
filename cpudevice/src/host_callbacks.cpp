// Host functions queued on streams. The work before them is done when they are queued, so they
// run at once, on the calling thread.
#include "internal.h"

using zudediv::cpudevice::record_failure;

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* user_data)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    if (!zudediv::cpudevice::stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    if (fn == nullptr) return record_failure(cudaErrorInvalidValue);
    fn(user_data);
    return cudaSuccess;
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* user_data,
                                  unsigned int flags)
{
    // On a failed device nothing more runs: the failure is returned instead of a callback told of it.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    if (!zudediv::cpudevice::stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    if (callback == nullptr || flags != 0) return record_failure(cudaErrorInvalidValue);
    callback(stream, cudaSuccess, user_data);
    return cudaSuccess;
}
