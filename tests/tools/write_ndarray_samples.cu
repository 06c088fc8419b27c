// Writes sample files with fwrite_ndarray for the reader tool's tests: the path given on the
// command line receives a 3 x 4 array of 0.5, 1.5, ..., a 1-D array of 5 elements, a {3, 0}
// array, an array with no dimensions, and a 2 x 2 x 2 array, back to back.
#include "zudediv/kivcuarray_dops.h"

#include <cstdio>
#include <vector>

namespace {

int write(std::FILE* f, const std::vector<int>& dims, int count, float base)
{
    zudediv::cuarray<int> shape;
    shape.resize(int(dims.size()));
    for (std::size_t k = 0; k < dims.size(); ++k) shape.data[k] = dims[k];
    zudediv::cuarray<float> data;
    data.resize(count);
    for (int i = 0; i < count; ++i) data.data[i] = base + float(i);
    return zudediv::fwrite_ndarray(f, &shape, &data);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_ndarray_samples FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    int status = write(f, {3, 4}, 12, 0.5f);
    status |= write(f, {5}, 5, -2.0f);
    status |= write(f, {3, 0}, 0, 0.0f);
    status |= write(f, {}, 1, 9.0f);
    status |= write(f, {2, 2, 2}, 8, 100.0f);
    std::fclose(f);
    return status == 0 ? 0 : 1;
}
