// The ragged host/device array and its self-check.
#include "zudediv/kivcurarray.h"

#include "zudediv/didad_cudafunctions.h"
#include "zudediv/launch.h"

#include <stdio.h>

#include <new>

namespace zudediv {
namespace {

// Makes the object's device current for the lifetime of the guard, then restores the caller's.
class device_switch {
public:
    explicit device_switch(int device)
    {
        cudaGetDevice(&saved_);
        cudaSetDevice(device);
    }
    ~device_switch() { cudaSetDevice(saved_); }
    device_switch(const device_switch&) = delete;
    device_switch& operator=(const device_switch&) = delete;

private:
    int saved_ = 0;
};

// Host copies of the device tables (addresses D and sizes S), zeroed so that a failed read can
// never hand back stale addresses.
template <typename T>
struct staging_tables {
    T** addresses = nullptr;
    int* sizes = nullptr;

    explicit staging_tables(int n)
    {
        if (n < 0) throw std::bad_array_new_length();
        addresses = new (std::nothrow) T*[n]();
        sizes = new (std::nothrow) int[n]();
    }
    ~staging_tables()
    {
        delete[] addresses;
        delete[] sizes;
    }
    staging_tables(const staging_tables&) = delete;
    staging_tables& operator=(const staging_tables&) = delete;
    bool allocated() const { return addresses != nullptr && sizes != nullptr; }

    // Fills both tables from the record's device tables; false if either copy failed.
    bool read(const curarray<T>& record, int n)
    {
        const cudaError_t a =
            cudaMemcpy(addresses, record.devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyDeviceToHost);
        const cudaError_t s = cudaMemcpy(sizes, record.sizes, std::size_t(n) * sizeof(int), cudaMemcpyDeviceToHost);
        return a == cudaSuccess && s == cudaSuccess;
    }
};

// The 48-byte device record as plain bytes read into a host object whose pointers name device
// memory; its fields are cleared before it goes out of scope so the destructor releases nothing.
template <typename T>
struct record_view {
    curarray<T> record;
    bool ok = false;

    explicit record_view(const curarray<T>* device_record)
    {
        ok = cudaMemcpy(&record, device_record, sizeof record, cudaMemcpyDeviceToHost) == cudaSuccess;
        if (!ok) clear();
    }
    ~record_view() { clear(); }
    record_view(const record_view&) = delete;
    record_view& operator=(const record_view&) = delete;
    void clear()
    {
        record.devptr = nullptr;
        record.narrays = 0;
        record.sizes = nullptr;
        record.hostarrays = nullptr;
        record.devarrays = nullptr;
    }
};

template <typename T>
cudaError_t write_record(curarray<T>* device_record, int device, int narrays, int* sizes, T** addresses)
{
    // Built as raw bytes: a curarray value here would try to release its device pointers.
    struct {
        int device;
        int filler0;
        void* devptr;
        int narrays;
        int filler1;
        int* sizes;
        void* hostarrays;
        T** devarrays;
    } raw{device, 0, nullptr, narrays, 0, sizes, nullptr, addresses};
    static_assert(sizeof raw == sizeof(curarray<T>), "raw record matches the layout");
    return cudaMemcpy(device_record, &raw, sizeof raw, cudaMemcpyHostToDevice);
}

// Releases every array's device buffer and forgets it.
template <typename T>
void release_device_buffers(curarray<T>* q)
{
    for (int j = 0; j < q->narrays; ++j) {
        cudaFree(q->devarrays[j]);
        q->devarrays[j] = nullptr;
    }
}

}  // namespace

template <typename T>
void curarray<T>::init(int dev, int count)
{
    device = dev;
    if (count < 0) return;
    sizes = new (std::nothrow) int[count]();
    hostarrays = new (std::nothrow) T*[count]();
    devarrays = new (std::nothrow) T*[count]();
    if (sizes == nullptr || hostarrays == nullptr || devarrays == nullptr) {
        release_tables();
        return;
    }
    narrays = count;
}

template <typename T>
void curarray<T>::release_tables()
{
    delete[] sizes;
    delete[] hostarrays;
    delete[] devarrays;
    sizes = nullptr;
    hostarrays = nullptr;
    devarrays = nullptr;
}

template <typename T>
void curarray<T>::resize(int j, int n)
{
    if (j < 0 || j >= narrays || n < 0 || n == sizes[j]) return;
    if (n == 0) {
        delete[] hostarrays[j];
        hostarrays[j] = nullptr;
        sizes[j] = 0;
        return;
    }
    T* fresh = new (std::nothrow) T[n];
    if (fresh == nullptr) return;
    const int kept = (hostarrays[j] != nullptr) ? (sizes[j] < n ? sizes[j] : n) : 0;
    for (int k = 0; k < kept; ++k) fresh[k] = hostarrays[j][k];
    for (int k = kept; k < n; ++k) fresh[k] = T(0);
    delete[] hostarrays[j];
    hostarrays[j] = fresh;
    sizes[j] = n;
}

template <typename T>
void curarray<T>::release_host_side()
{
    if (devptr != nullptr) curarray_device_delete(this);
    device = -1;
    for (int j = 0; j < narrays; ++j) {
        if (hostarrays != nullptr) {
            delete[] hostarrays[j];
            hostarrays[j] = nullptr;
        }
        if (devarrays != nullptr) devarrays[j] = nullptr;
        if (sizes != nullptr) sizes[j] = 0;
    }
    release_tables();
}

template <typename T>
int curarray_device_new(curarray<T>* q)
{
    if (q == nullptr) return -1;
    if (q->devptr != nullptr) curarray_device_delete(q);
    cudaGetDevice(&q->device);
    const int n = q->narrays;
    int* device_sizes = nullptr;
    T** device_addresses = nullptr;
    curarray<T>* record = nullptr;
    // Every step must succeed: a device side with an unwritten table or record could send a later
    // push or kernel to arbitrary addresses.
    bool ok = cudaMalloc(&device_sizes, std::size_t(n) * sizeof(int)) == cudaSuccess &&
              cudaMemcpy(device_sizes, q->sizes, std::size_t(n) * sizeof(int), cudaMemcpyHostToDevice) == cudaSuccess;
    for (int j = 0; j < n && ok; ++j) {
        cudaFree(q->devarrays[j]);
        q->devarrays[j] = nullptr;
        if (q->sizes[j] > 0) {
            const std::size_t bytes = std::size_t(q->sizes[j]) * sizeof(T);
            ok = cudaMalloc(&q->devarrays[j], bytes) == cudaSuccess &&
                 cudaMemcpy(q->devarrays[j], q->hostarrays[j], bytes, cudaMemcpyHostToDevice) == cudaSuccess;
        }
    }
    ok = ok && cudaMalloc(&device_addresses, std::size_t(n) * sizeof(T*)) == cudaSuccess &&
         cudaMemcpy(device_addresses, q->devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyHostToDevice) == cudaSuccess;
    ok = ok && cudaMalloc(&record, sizeof(curarray<T>)) == cudaSuccess &&
         write_record(record, q->device, n, device_sizes, device_addresses) == cudaSuccess;
    if (!ok) {
        release_device_buffers(q);
        cudaFree(record);
        cudaFree(device_addresses);
        cudaFree(device_sizes);
        return -2;
    }
    q->devptr = record;
    return 0;
}

template <typename T>
int curarray_push(curarray<T>* q)
{
    if (q == nullptr) return -1;
    if (q->devptr == nullptr) return -2;
    const device_switch on_object_device(q->device);
    const record_view<T> view(q->devptr);
    const int n = q->narrays;
    staging_tables<T> staged(n);
    if (!staged.allocated()) return -3;
    if (!view.ok || !staged.read(view.record, n)) {
        cuda_errortrap("curarray_push cuda error:");
        return -4;
    }
    int status = 0;
    for (int j = 0; j < n; ++j) {
        if (q->sizes[j] != staged.sizes[j] || q->devarrays[j] != staged.addresses[j]) {
            cudaFree(staged.addresses[j]);
            staged.addresses[j] = nullptr;
            q->devarrays[j] = nullptr;
            staged.sizes[j] = 0;
            if (q->sizes[j] > 0 && cudaMalloc(&q->devarrays[j], std::size_t(q->sizes[j]) * sizeof(T)) == cudaSuccess) {
                staged.sizes[j] = q->sizes[j];
                staged.addresses[j] = q->devarrays[j];
            } else if (q->sizes[j] > 0) {
                q->devarrays[j] = nullptr;
                status = -5;
            }
        }
        if (q->sizes[j] > 0 && q->devarrays[j] != nullptr) {
            cudaMemcpy(q->devarrays[j], q->hostarrays[j], std::size_t(q->sizes[j]) * sizeof(T), cudaMemcpyHostToDevice);
        }
    }
    const bool written =
        cudaMemcpy(view.record.sizes, staged.sizes, std::size_t(n) * sizeof(int), cudaMemcpyHostToDevice) ==
            cudaSuccess &&
        cudaMemcpy(view.record.devarrays, q->devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyHostToDevice) ==
            cudaSuccess &&
        write_record(q->devptr, q->device, q->narrays, view.record.sizes, view.record.devarrays) == cudaSuccess;
    cuda_errortrap("curarray_push cuda error:");
    return written ? status : -6;
}

template <typename T>
int curarray_pull(curarray<T>* q)
{
    if (q == nullptr) return -1;
    if (q->devptr == nullptr) return -2;
    const device_switch on_object_device(q->device);
    cuda_errortrap("dbg1");
    const record_view<T> view(q->devptr);
    const int n = q->narrays;
    staging_tables<T> staged(n);
    cuda_errortrap("dbg2");
    if (!staged.allocated()) return -3;
    const bool read = view.ok && staged.read(view.record, n);
    cuda_errortrap("dbg3");
    if (!read) return -4;
    for (int j = 0; j < n; ++j) {
        if (q->devarrays[j] != staged.addresses[j]) q->devarrays[j] = staged.addresses[j];
        if (q->sizes[j] != staged.sizes[j]) {
            delete[] q->hostarrays[j];
            q->hostarrays[j] = nullptr;
            if (staged.sizes[j] > 0) {
                q->hostarrays[j] = new (std::nothrow) T[staged.sizes[j]];
                q->sizes[j] = staged.sizes[j];
            } else {
                q->sizes[j] = 0;
                continue;
            }
        }
        if (q->hostarrays[j] != nullptr && q->devarrays[j] != nullptr) {
            cudaMemcpy(q->hostarrays[j], q->devarrays[j], std::size_t(staged.sizes[j]) * sizeof(T),
                       cudaMemcpyDeviceToHost);
            char text[50];
            snprintf(text, sizeof text, "%d dbg %d", j, q->sizes[j]);
            cuda_errortrap(text);
        }
    }
    return 0;
}

template <typename T>
int curarray_device_delete(curarray<T>* q)
{
    if (q == nullptr) return -1;
    if (q->devptr == nullptr) return 0;
    const device_switch on_object_device(q->device);
    const record_view<T> view(q->devptr);
    release_device_buffers(q);
    cudaFree(view.record.devarrays);
    cudaFree(view.record.sizes);
    cudaFree(q->devptr);
    q->device = -1;
    q->devptr = nullptr;
    return view.ok ? 0 : -2;
}

template class curarray<int>;
template int curarray_device_new<int>(curarray<int>*);
template int curarray_push<int>(curarray<int>*);
template int curarray_pull<int>(curarray<int>*);
template int curarray_device_delete<int>(curarray<int>*);

__global__ void test_kivcurarray1_kf1(curarray<int>* dq)
{
    const long long stride = grid_thread_count();
    const int n = dq->narrays;
    for (long long j = grid_thread_index(); j < n; j += stride) {
        for (int k = 0; k < dq->sizes[j]; ++k) dq->devarrays[j][k] = k;
    }
}

namespace {

void print_first_sizes(const curarray<int>& q)
{
    for (int j = 0; j < 5 && j < q.narrays; ++j) printf("array[%d], size %d\n", j, q.sizes[j]);
}

}  // namespace

void test_kivcurarray1()
{
    puts("test_kivcurarray1:");
    int device = 0;
    cudaGetDevice(&device);
    curarray<int>* q = new (std::nothrow) curarray<int>();
    if (q == nullptr) return;
    q->init(device, 100);
    curarray_device_new(q);
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) printf("debug error trap 1: %s\n", cudaGetErrorString(error));
    for (int j = 0; j < 100 && j < q->narrays; ++j) {
        if (q->sizes[j] != 5) q->resize(j, 5);
    }
    curarray_push(q);
    curarray_pull(q);
    cuda_errortrap("debug: error trap 2");
    print_first_sizes(*q);
    for (int j = 0; j < 100; ++j) {
        if (j < q->narrays && j % 5 != q->sizes[j]) q->resize(j, j % 5);
        cuda_errortrap("debug: error trap resize2");
    }
    curarray_push(q);
    curarray_pull(q);
    // Without a device side the kernel would only fault; device_new's error was reported above.
    if (q->devptr != nullptr) launch(test_kivcurarray1_kf1, dim3(128, 1, 1), dim3(1, 1, 1), q->devptr);
    cuda_errortrap("debug: error trap kf1");
    curarray_pull(q);
    cuda_errortrap("debug: error trap pull2");
    print_first_sizes(*q);
    int saved = 0;
    cudaGetDevice(&saved);
    cudaSetDevice(q->device);
    delete q;
    cudaSetDevice(saved);
    cuda_errortrap("debug: error trap 3");
}

}  // namespace zudediv
