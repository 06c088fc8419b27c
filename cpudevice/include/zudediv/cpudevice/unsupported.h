// What the CPU device leaves out of the runtime, refused by name: textures and surfaces, graphs and
// stream capture, interprocess memory and events. Their handle types exist so that declarations
// compile; a call fails to compile with a message naming what is missing, instead of reaching a
// toolkit header or an undeclared name.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/unsupported.h is part of cuda_runtime.h: include that"
#endif

namespace zudediv {
namespace cpudevice {
/// False for every instantiation, so that only a call of a refused function is an error.
template <typename... Args>
constexpr bool refused_call = false;
}  // namespace cpudevice
}  // namespace zudediv

typedef struct zudediv_cpudevice_graph* cudaGraph_t;
typedef struct zudediv_cpudevice_graph_exec* cudaGraphExec_t;
typedef struct zudediv_cpudevice_graph_node* cudaGraphNode_t;
typedef unsigned long long cudaTextureObject_t;
typedef unsigned long long cudaSurfaceObject_t;
typedef struct zudediv_cpudevice_array* cudaArray_t;
struct cudaIpcMemHandle_t {
    char reserved[64];
};
struct cudaIpcEventHandle_t {
    char reserved[64];
};

// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZUDEDIV_REFUSE_CALL(name, what)                                              \
    template <typename R = cudaError_t, typename... Args>                            \
    R name(Args...)                                                                  \
    {                                                                                \
        static_assert(::zudediv::cpudevice::refused_call<R, Args...>,                \
                      "zudediv CPU device: " what " (" #name ") are not supported"); \
        return R();                                                                  \
    }
// NOLINTEND(bugprone-macro-parentheses)

ZUDEDIV_REFUSE_CALL(cudaCreateTextureObject, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaDestroyTextureObject, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaCreateSurfaceObject, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaDestroySurfaceObject, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaMallocArray, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaMalloc3DArray, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaFreeArray, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaMemcpyToArray, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaMemcpy2DToArray, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaMemcpy3D, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(cudaCreateChannelDesc, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(tex1D, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(tex1Dfetch, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(tex2D, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(tex3D, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(surf2Dread, "textures and surfaces")
ZUDEDIV_REFUSE_CALL(surf2Dwrite, "textures and surfaces")

ZUDEDIV_REFUSE_CALL(cudaGraphCreate, "graphs")
ZUDEDIV_REFUSE_CALL(cudaGraphDestroy, "graphs")
ZUDEDIV_REFUSE_CALL(cudaGraphAddKernelNode, "graphs")
ZUDEDIV_REFUSE_CALL(cudaGraphInstantiate, "graphs")
ZUDEDIV_REFUSE_CALL(cudaGraphLaunch, "graphs")
ZUDEDIV_REFUSE_CALL(cudaGraphExecDestroy, "graphs")
ZUDEDIV_REFUSE_CALL(cudaStreamBeginCapture, "graphs")
ZUDEDIV_REFUSE_CALL(cudaStreamEndCapture, "graphs")

ZUDEDIV_REFUSE_CALL(cudaIpcGetMemHandle, "interprocess memory and events")
ZUDEDIV_REFUSE_CALL(cudaIpcOpenMemHandle, "interprocess memory and events")
ZUDEDIV_REFUSE_CALL(cudaIpcCloseMemHandle, "interprocess memory and events")
ZUDEDIV_REFUSE_CALL(cudaIpcGetEventHandle, "interprocess memory and events")
ZUDEDIV_REFUSE_CALL(cudaIpcOpenEventHandle, "interprocess memory and events")
#undef ZUDEDIV_REFUSE_CALL
