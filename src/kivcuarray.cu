// The flat host/device array: host resizing, device copies and the summing self-check.
#include "zudediv/kivcuarray.h"

#include "zudediv/launch.h"

#include <stdio.h>

namespace zudediv {
namespace {

template <typename T>
using record_of = detail::flat_record<T>;

// Bytes of a buffer of length elements; a negative length counts as empty.
template <typename T>
std::size_t buffer_bytes(int length)
{
    return length > 0 ? std::size_t(length) * sizeof(T) : 0;
}

// True where the backend cannot rule out that p names a whole record.
template <typename T>
bool names_live_record(const cuarray<T>* p)
{
    return platform::device_range_ok(p, sizeof(record_of<T>));
}

// True where the backend cannot rule out that the record's buffer holds its length of elements.
template <typename T>
bool names_live_buffer(const record_of<T>& r)
{
    return r.data == nullptr || platform::device_range_ok(r.data, buffer_bytes<T>(r.length));
}

template <typename T>
bool read_record(const cuarray<T>* device_record, record_of<T>* r)
{
    return cudaMemcpy(r, device_record, sizeof *r, cudaMemcpyDeviceToHost) == cudaSuccess;
}

template <typename T>
bool write_record(cuarray<T>* device_record, int length, T* data)
{
    const record_of<T> r{length, 0, data};
    return cudaMemcpy(device_record, &r, sizeof r, cudaMemcpyHostToDevice) == cudaSuccess;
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
void cuarray<T>::resize_host(int n)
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
int cuarray<T>::send_overwrite(cuarray<T>** dptr)
{
    if (dptr == nullptr) return cuarray_null_address;
    if (*dptr != nullptr) {
        const int freed = free_copy(dptr);
        if (freed != cuarray_ok) return freed;
    }
    if (length >= 0 && data != nullptr) {
        if (cudaMalloc(dptr, sizeof(record_of<T>)) != cudaSuccess) {
            *dptr = nullptr;
            return cuarray_record_allocation_failed;
        }
        const std::size_t bytes = buffer_bytes<T>(length);
        T* buffer = nullptr;
        if (cudaMalloc(&buffer, bytes) != cudaSuccess) {
            discard_record(dptr);
            return cuarray_buffer_allocation_failed;
        }
        if (!write_record(*dptr, length, buffer)) {
            cudaFree(buffer);
            discard_record(dptr);
            return cuarray_record_write_failed;
        }
        if (cudaMemcpy(buffer, data, bytes, cudaMemcpyHostToDevice) != cudaSuccess) return cuarray_element_copy_failed;
        return cuarray_ok;
    }
    if (cudaMalloc(dptr, sizeof(record_of<T>)) != cudaSuccess) {
        *dptr = nullptr;
        return cuarray_empty_record_allocation_failed;
    }
    if (!write_record<T>(*dptr, 0, nullptr)) {
        discard_record(dptr);
        return cuarray_record_write_failed;
    }
    return cuarray_ok;
}

template <typename T>
int cuarray<T>::send(cuarray<T>** dptr)
{
    if (dptr == nullptr) return cuarray_null_address;
    if (*dptr == nullptr) return send_overwrite(dptr);
    if (!names_live_record(*dptr)) return cuarray_foreign_record;
    record_of<T> record{};
    if (!read_record(*dptr, &record)) return cuarray_record_unreadable;
    if (length != 0 && length == record.length) {
        if (!names_live_buffer(record)) return cuarray_foreign_record;
        const std::size_t bytes = buffer_bytes<T>(length);
        return cudaMemcpy(record.data, data, bytes, cudaMemcpyHostToDevice) == cudaSuccess
                   ? cuarray_ok
                   : cuarray_in_place_copy_failed;
    }
    return send_overwrite(dptr);
}

template <typename T>
int cuarray<T>::free_copy(cuarray<T>** dptr)
{
    if (dptr == nullptr) return cuarray_null_address;
    if (*dptr == nullptr) return cuarray_ok;
    if (!names_live_record(*dptr)) return cuarray_foreign_record;
    record_of<T> record{};
    if (!read_record(*dptr, &record)) return cuarray_record_unreadable;
    if (!names_live_buffer(record)) return cuarray_foreign_record;
    // The record goes first: the runtime refuses to free anything but the start of an allocation,
    // so a pointer into the middle of someone else's memory releases nothing, on a GPU too.
    if (cudaFree(*dptr) != cudaSuccess) return cuarray_foreign_record;
    *dptr = nullptr;
    return cudaFree(record.data) == cudaSuccess ? cuarray_ok : cuarray_foreign_record;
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
