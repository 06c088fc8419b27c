// The names and descriptions of the runtime's error codes, from one table.
#include "zudediv/cpudevice/runtime.h"

namespace {

struct error_text {
    cudaError_t code;
    const char* name;
    const char* description;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays)
constexpr error_text texts[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of device memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid launch configuration"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer", "invalid device pointer"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no device available"},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver", "driver too old for this runtime"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "kernel failed while running"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "no kernel to launch"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "no such stream or event"},
    {cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit", "limit not supported"},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "not supported by the CPU device"},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch"},
    {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered", "host memory already registered"},
    {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered", "host memory not registered"},
    {cudaErrorCooperativeLaunchTooLarge, "cudaErrorCooperativeLaunchTooLarge", "too many blocks in cooperative launch"},
    {cudaErrorAssert, "cudaErrorAssert", "device-side assert triggered"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error"},
};

const error_text* text_of(cudaError_t error)
{
    for (const error_text& t : texts) {
        if (t.code == error) return &t;
    }
    return nullptr;
}

}  // namespace

const char* cudaGetErrorString(cudaError_t error)
{
    const error_text* t = text_of(error);
    return t != nullptr ? t->description : "unrecognised error code";
}

const char* cudaGetErrorName(cudaError_t error)
{
    const error_text* t = text_of(error);
    return t != nullptr ? t->name : "cudaErrorUnknown";
}
