// The ragged host/device array and its self-check.
#include "zudediv/kivcurarray.h"

#include "zudediv/didad_cudafunctions.h"
#include "zudediv/launch.h"

#include <stdio.h>

#include <new>

namespace zudediv {
namespace {

template <typename T>
using record_of = detail::ragged_record<T>;

// Makes the object's device current for the lifetime of the guard, then restores the caller's.
class device_switch {
public:
    explicit device_switch(int device)
    {
        cudaGetDevice(&saved_);
        switched_ = cudaSetDevice(device) == cudaSuccess;
    }
    ~device_switch()
    {
        if (switched_) cudaSetDevice(saved_);
    }
    device_switch(const device_switch&) = delete;
    device_switch& operator=(const device_switch&) = delete;
    /// False when the device could not be made current (the caller's stays current).
    bool switched() const { return switched_; }

private:
    int saved_ = 0;
    bool switched_ = false;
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
    bool read(const record_of<T>& record, int n)
    {
        const cudaError_t a =
            cudaMemcpy(addresses, record.devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyDeviceToHost);
        const cudaError_t s = cudaMemcpy(sizes, record.sizes, std::size_t(n) * sizeof(int), cudaMemcpyDeviceToHost);
        return a == cudaSuccess && s == cudaSuccess;
    }
};

// False where the backend knows that devptr is not a whole live record.
template <typename T>
bool names_live_record(const curarray<T>* q)
{
    return platform::device_range_ok(q->devptr, sizeof(record_of<T>));
}

template <typename T>
bool read_record(const curarray<T>* q, record_of<T>* r)
{
    return cudaMemcpy(r, q->devptr, sizeof *r, cudaMemcpyDeviceToHost) == cudaSuccess;
}

// True when the record counts the object's n arrays and, as far as the backend knows, its two
// tables hold n entries each.
template <typename T>
bool tables_fit(const record_of<T>& r, int n)
{
    if (r.narrays != n) return false;
    if (n == 0) return true;
    return platform::device_range_ok(r.sizes, std::size_t(n) * sizeof(int)) &&
           platform::device_range_ok(r.devarrays, std::size_t(n) * sizeof(T*));
}

template <typename T>
cudaError_t write_record(curarray<T>* device_record, int device, int narrays, int* sizes, T** addresses)
{
    const record_of<T> r{device, 0, nullptr, narrays, 0, sizes, nullptr, addresses};
    return cudaMemcpy(device_record, &r, sizeof r, cudaMemcpyHostToDevice);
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

// Releases the device side from the current device, after checking that it is the object's own.
// The record is released first: the runtime frees only the start of an allocation, so a devptr
// into the middle of other memory releases nothing.
template <typename T>
int release_device_side(curarray<T>* q)
{
    if (!names_live_record(q)) return curarray_foreign_device_side;
    record_of<T> record{};
    if (!read_record(q, &record)) return curarray_unreadable;
    if (!tables_fit(record, q->narrays)) return curarray_foreign_device_side;
    if (cudaFree(q->devptr) != cudaSuccess) return curarray_foreign_device_side;
    release_device_buffers(q);
    cudaFree(record.devarrays);
    cudaFree(record.sizes);
    q->device = -1;
    q->devptr = nullptr;
    return curarray_ok;
}

// The last resort of the destructor for a record that cannot be read: the buffers and the record
// the object knows of are released; the two tables, named only in the record, cannot be found.
template <typename T>
void abandon_device_side(curarray<T>* q)
{
    release_device_buffers(q);
    cudaFree(q->devptr);
    q->device = -1;
    q->devptr = nullptr;
}

// Ends a push once the device holds one of the two address tables: the buffers only the other
// table names are released, and the host's table becomes the one the device holds.
template <typename T>
void settle_buffers(T** host_table, T* const* old_table, int n, bool device_keeps_old)
{
    for (int j = 0; j < n; ++j) {
        if (host_table[j] == old_table[j]) continue;
        if (device_keeps_old) {
            cudaFree(host_table[j]);
            host_table[j] = old_table[j];
        } else {
            cudaFree(old_table[j]);
        }
    }
}

}  // namespace

template <typename T>
void curarray<T>::init_host(int dev, int count)
{
    release_host_side();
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
    narrays = 0;
}

template <typename T>
void curarray<T>::resize_host(int j, int n)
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
    if (devptr != nullptr) {
        int status = detail::ragged_device_delete(this);
        if (status == curarray_device_unavailable) status = release_device_side(this);
        if (status == curarray_unreadable) abandon_device_side(this);
        // A foreign device side is none of the object's to release.
    }
    device = -1;
    for (int j = 0; j < narrays; ++j) {
        if (hostarrays != nullptr) {
            delete[] hostarrays[j];
            hostarrays[j] = nullptr;
        }
        if (devarrays != nullptr) devarrays[j] = nullptr;
        if (sizes != nullptr) sizes[j] = 0;
    }
    devptr = nullptr;
    release_tables();
}

namespace detail {

template <typename T>
int ragged_device_new(curarray<T>* q)
{
    if (q == nullptr) return curarray_null_object;
    if (q->devptr != nullptr) {
        const int deleted = ragged_device_delete(q);
        if (deleted != curarray_ok) return deleted;
    }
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
    ok = ok && cudaMalloc(&record, sizeof(record_of<T>)) == cudaSuccess &&
         write_record(record, q->device, n, device_sizes, device_addresses) == cudaSuccess;
    if (!ok) {
        release_device_buffers(q);
        cudaFree(record);
        cudaFree(device_addresses);
        cudaFree(device_sizes);
        return curarray_no_device_side;
    }
    q->devptr = record;
    return curarray_ok;
}

template <typename T>
int ragged_push(curarray<T>* q)
{
    if (q == nullptr) return curarray_null_object;
    if (q->devptr == nullptr) return curarray_no_device_side;
    const device_switch on_object_device(q->device);
    if (!on_object_device.switched()) return curarray_device_unavailable;
    if (!names_live_record(q)) return curarray_foreign_device_side;
    record_of<T> record{};
    if (!read_record(q, &record)) {
        cuda_errortrap("curarray_push cuda error:");
        return curarray_unreadable;
    }
    const int n = q->narrays;
    staging_tables<T> device_tables(n);
    if (!device_tables.allocated()) return curarray_staging_failed;
    if (!tables_fit(record, n)) return curarray_foreign_device_side;
    if (!device_tables.read(record, n)) {
        cuda_errortrap("curarray_push cuda error:");
        return curarray_unreadable;
    }
    // q->devarrays becomes the new address table and device_tables.sizes the new size table; the
    // old addresses stay in device_tables.addresses until the device names the new ones.
    T* const* old_addresses = device_tables.addresses;
    int* new_sizes = device_tables.sizes;
    bool allocated = true;
    bool copied = true;
    for (int j = 0; j < n; ++j) {
        const int size = q->sizes[j];
        // A device entry with elements but no buffer is healed by a new buffer too.
        if (size != new_sizes[j] || q->devarrays[j] != old_addresses[j] || (size > 0 && old_addresses[j] == nullptr)) {
            q->devarrays[j] = nullptr;
            new_sizes[j] = 0;
            if (size > 0) {
                if (cudaMalloc(&q->devarrays[j], std::size_t(size) * sizeof(T)) == cudaSuccess) {
                    new_sizes[j] = size;
                } else {
                    q->devarrays[j] = nullptr;
                    allocated = false;
                }
            }
        }
        if (size > 0 && q->devarrays[j] != nullptr) {
            copied = q->hostarrays[j] != nullptr &&
                     cudaMemcpy(q->devarrays[j], q->hostarrays[j], std::size_t(size) * sizeof(T),
                                cudaMemcpyHostToDevice) == cudaSuccess &&
                     copied;
        }
    }
    // The address table first: if the size table then cannot be written, the old addresses are
    // put back, so the device never pairs a size with a buffer of another size unless that
    // restoring write fails as well.
    const std::size_t address_bytes = std::size_t(n) * sizeof(T*);
    const bool addresses_written =
        cudaMemcpy(record.devarrays, q->devarrays, address_bytes, cudaMemcpyHostToDevice) == cudaSuccess;
    const bool sizes_written = addresses_written && cudaMemcpy(record.sizes, new_sizes, std::size_t(n) * sizeof(int),
                                                               cudaMemcpyHostToDevice) == cudaSuccess;
    const bool device_keeps_old =
        !addresses_written || (!sizes_written && cudaMemcpy(record.devarrays, old_addresses, address_bytes,
                                                            cudaMemcpyHostToDevice) == cudaSuccess);
    const bool record_written =
        sizes_written && write_record(q->devptr, q->device, n, record.sizes, record.devarrays) == cudaSuccess;
    settle_buffers(q->devarrays, old_addresses, n, device_keeps_old);
    cuda_errortrap("curarray_push cuda error:");
    if (!record_written) return curarray_write_failed;
    if (!allocated) return curarray_allocation_failed;
    return copied ? curarray_ok : curarray_copy_failed;
}

template <typename T>
int ragged_pull(curarray<T>* q)
{
    if (q == nullptr) return curarray_null_object;
    if (q->devptr == nullptr) return curarray_no_device_side;
    const device_switch on_object_device(q->device);
    if (!on_object_device.switched()) return curarray_device_unavailable;
    cuda_errortrap("dbg1");
    if (!names_live_record(q)) return curarray_foreign_device_side;
    record_of<T> record{};
    const bool record_read = read_record(q, &record);
    const int n = q->narrays;
    staging_tables<T> staged(n);
    cuda_errortrap("dbg2");
    if (!staged.allocated()) return curarray_staging_failed;
    if (record_read && !tables_fit(record, n)) return curarray_foreign_device_side;
    const bool read = record_read && staged.read(record, n);
    cuda_errortrap("dbg3");
    if (!read) return curarray_unreadable;
    bool allocated = true;
    bool copied = true;
    for (int j = 0; j < n; ++j) {
        if (q->devarrays[j] != staged.addresses[j]) q->devarrays[j] = staged.addresses[j];
        // An array left without a host buffer by an earlier failed allocation gets one now.
        if (q->sizes[j] != staged.sizes[j] || (q->hostarrays[j] == nullptr && staged.sizes[j] > 0)) {
            delete[] q->hostarrays[j];
            q->hostarrays[j] = nullptr;
            if (staged.sizes[j] > 0) {
                q->hostarrays[j] = new (std::nothrow) T[staged.sizes[j]];
                q->sizes[j] = staged.sizes[j];
                allocated = allocated && q->hostarrays[j] != nullptr;
            } else {
                q->sizes[j] = 0;
                continue;
            }
        }
        if (q->hostarrays[j] != nullptr && q->devarrays[j] != nullptr) {
            copied = cudaMemcpy(q->hostarrays[j], q->devarrays[j], std::size_t(staged.sizes[j]) * sizeof(T),
                                cudaMemcpyDeviceToHost) == cudaSuccess &&
                     copied;
            char text[50];
            snprintf(text, sizeof text, "%d dbg %d", j, q->sizes[j]);
            cuda_errortrap(text);
        }
    }
    if (!allocated) return curarray_allocation_failed;
    return copied ? curarray_ok : curarray_copy_failed;
}

template <typename T>
int ragged_device_delete(curarray<T>* q)
{
    if (q == nullptr) return curarray_null_object;
    if (q->devptr == nullptr) return curarray_ok;
    const device_switch on_object_device(q->device);
    if (!on_object_device.switched()) return curarray_device_unavailable;
    return release_device_side(q);
}

template int ragged_device_new<int>(curarray<int>*);
template int ragged_push<int>(curarray<int>*);
template int ragged_pull<int>(curarray<int>*);
template int ragged_device_delete<int>(curarray<int>*);

}  // namespace detail

template class curarray<int>;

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
