// Launch syntax inside comments and literals is text, not a launch: k<<<1, 1>>>(out);
#include <cstdio>

/* nor here: k<<<2, 2>>>(out); */
__global__ void k(int* out, char c, int n) { out[threadIdx.x] = c + n; }

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 4 * sizeof(int));
    const char* text = "k<<<1, 1>>>(out);";
    const char* raw = R"x(k<<<1, 1>>>(out); )" '<' )x";
    const char quote = '"';
    // A digit separator is no character literal.
    k<<<1, 1'000 / 250>>>(out, '<', 1'0);
    int host[4] = {};
    cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost);
    cudaFree(out);
    const bool ok = host[0] == '<' + 10 && host[3] == '<' + 10 && text[1] == '<' && raw[1] == '<' && quote == '"';
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
