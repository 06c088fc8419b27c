// What the CPU device leaves out of CUDA stops the build with a message that names it, instead of
// an unknown name or a toolkit header read by mistake. As it stands this file uses only what the
// CPU device has, and compiles; each ZUDEDIV_COMPILE_FAIL_<case> adds one call of what it lacks.
#if defined(ZUDEDIV_COMPILE_FAIL_half)
#include <cuda_fp16.h>
#endif
#if defined(ZUDEDIV_COMPILE_FAIL_driver)
#include <cuda.h>
#endif

__global__ void copy_one(const float* in, float* out) { out[threadIdx.x] = in[threadIdx.x]; }

void out_of_scope_calls(float* device, cudaStream_t stream)
{
    copy_one<<<1, 32, 0, stream>>>(device, device + 32);
#if defined(ZUDEDIV_COMPILE_FAIL_texture)
    cudaTextureObject_t texture = 0;
    (void)tex1Dfetch<float>(texture, 0);
#elif defined(ZUDEDIV_COMPILE_FAIL_surface)
    cudaSurfaceObject_t surface = 0;
    cudaDestroySurfaceObject(surface);
#elif defined(ZUDEDIV_COMPILE_FAIL_graph)
    cudaGraph_t graph = nullptr;
    cudaStreamBeginCapture(stream, 0);
    cudaStreamEndCapture(stream, &graph);
#elif defined(ZUDEDIV_COMPILE_FAIL_ipc)
    cudaIpcMemHandle_t handle;
    cudaIpcGetMemHandle(&handle, device);
#elif defined(ZUDEDIV_COMPILE_FAIL_driver)
    cuInit(0);
#endif
}
