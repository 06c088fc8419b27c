// The flat host/device array: host resizing, device copies and the summing self-check.
#include "zudediv/kivcuarray.h"

#include "zudediv/launch.h"

#include <stdio.h>

namespace zudediv {
namespace {

// The device record as plain data: a host-side view of a device copy must never be released by
// the cuarray destructor, since its data names device memory.
template <typename T>
struct device_record {
    int length;
    T* data;
};
static_assert(sizeof(device_record<float>) == sizeof(cuarray<float>), "record layouts agree");

template <typename T>
device_record<T> read_record(const cuarray<T>* record)
{
    device_record<T> r{0, nullptr};
    if (cudaMemcpy(&r, record, sizeof r, cudaMemcpyDeviceToHost) != cudaSuccess) r = device_record<T>{0, nullptr};
    return r;
}

// Releases a record whose contents were never written, so that no later device_free reads them.
template <typename T>
void discard_record(cuarray<T>** dptr)
{
    cudaFree(*dptr);
    *dptr = nullptr;
}

}  // namespace

template <typename T>
void cuarray<T>::resize(const int& n)
{
    if (n <= 0) {
        delete[] data;
        data = nullptr;
        length = 0;
        return;
    }
    T* fresh = new T[n];
    const int kept = (data != nullptr && length > 0) ? (length < n ? length : n) : 0;
    for (int k = 0; k < kept; ++k) fresh[k] = data[k];
    for (int k = kept; k < n; ++k) fresh[k] = T(0);
    delete[] data;
    data = fresh;
    length = n;
}

template <typename T>
int cuarray<T>::_device_send_overwrite(cuarray<T>** dptr)
{
    if (*dptr != nullptr) device_free(dptr);
    if (length >= 0 && data != nullptr) {
        if (cudaMalloc(dptr, sizeof(cuarray<T>)) != cudaSuccess) {
            *dptr = nullptr;
            return -1;
        }
        const std::size_t bytes = std::size_t(length) * sizeof(T);
        T* buffer = nullptr;
        if (cudaMalloc(&buffer, bytes) != cudaSuccess) {
            discard_record(dptr);
            return -2;
        }
        const device_record<T> record{length, buffer};
        if (cudaMemcpy(*dptr, &record, sizeof record, cudaMemcpyHostToDevice) != cudaSuccess) {
            cudaFree(buffer);
            discard_record(dptr);
            return -5;
        }
        if (cudaMemcpy(buffer, data, bytes, cudaMemcpyHostToDevice) != cudaSuccess) return -3;
        return 1;
    }
    if (cudaMalloc(dptr, sizeof(cuarray<T>)) != cudaSuccess) {
        *dptr = nullptr;
        return -4;
    }
    const device_record<T> empty{0, nullptr};
    if (cudaMemcpy(*dptr, &empty, sizeof empty, cudaMemcpyHostToDevice) != cudaSuccess) {
        discard_record(dptr);
        return -5;
    }
    return 1;
}

template <typename T>
int cuarray<T>::device_send(cuarray<T>** dptr)
{
    if (*dptr == nullptr) return _device_send_overwrite(dptr);
    const device_record<T> record = read_record(*dptr);
    if (length != 0 && length == record.length) {
        const std::size_t bytes = std::size_t(length) * sizeof(T);
        return cudaMemcpy(record.data, data, bytes, cudaMemcpyHostToDevice) == cudaSuccess ? 1 : -1;
    }
    return _device_send_overwrite(dptr);
}

template <typename T>
void cuarray<T>::device_free(cuarray<T>** dptr)
{
    if (dptr == nullptr || *dptr == nullptr) return;
    const device_record<T> record = read_record(*dptr);
    if (record.data != nullptr) cudaFree(record.data);
    cudaFree(*dptr);
    *dptr = nullptr;
}

template class cuarray<float>;
template class cuarray<int>;

__global__ void test_cuarray_sum_kf(cuarray<float>* dq, float* sum)
{
    *sum = 0.0f;
    for (int i = 0; i < dq->length; ++i) *sum = *sum + dq->data[i];
}

float test_cuarray_sum(cuarray<float>* q)
{
    float result = 0.0f;
    if (q == nullptr) return result;
    cuarray<float>* dq = nullptr;
    float* dsum = nullptr;
    cudaMalloc(&dsum, sizeof(float));
    const int res = q->device_send(&dq);
    printf("error: res=%d\n", res);
    // Without a device copy or a sum buffer the kernel would only fault; the allocation error is
    // still pending and is reported below.
    if (dq != nullptr && dsum != nullptr) launch(test_cuarray_sum_kf, dim3(1), dim3(1), dq, dsum);
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) printf("test_cuarray_sum Error: %s\n", cudaGetErrorString(error));
    if (dsum != nullptr) cudaMemcpy(&result, dsum, sizeof(float), cudaMemcpyDeviceToHost);
    q->device_free(&dq);
    cudaFree(dsum);
    return result;
}

void test_cuarray()
{
    cuarray<float> q1;
    q1.resize(100);
    for (int i = 0; i < 100; ++i) q1.data[i] = float(i);
    printf("q1.length=%d\n", q1.length);
    printf("sum of array: %1.6g\n", double(test_cuarray_sum(&q1)));
}

}  // namespace zudediv
