// cudaDeviceReset: what the current device holds for the process, released in one place, so that
// each part of the device that keeps state has its reset step here.
#include "internal.h"

cudaError_t cudaDeviceReset()
{
    int device = 0;
    cudaGetDevice(&device);
    zudediv::cpudevice::release_device_memory(device);
    zudediv::cpudevice::release_streams_and_events();
    zudediv::cpudevice::reset_kernel_attributes();
    zudediv::cpudevice::reset_device_flags(device);
    return cudaSuccess;
}
