// Two-vectors, 2x2 matrices and raw 2x2 routines in single precision.
#include "zudediv/cuvect2f.h"

#include "detail/vect2_impl.h"

namespace zudediv {

__host__ __device__ cuvect2f cuvect2f::operator+(const cuvect2f& w) const { return cuvect2f(x + w.x, y + w.y); }
__host__ __device__ cuvect2f cuvect2f::operator-(const cuvect2f& w) const { return cuvect2f(x - w.x, y - w.y); }
__host__ __device__ cuvect2f cuvect2f::operator*(const float& s) const { return cuvect2f(x * s, y * s); }
__host__ __device__ cuvect2f cuvect2f::operator/(const float& s) const { return cuvect2f(x / s, y / s); }

__host__ __device__ cuvect2f& cuvect2f::operator+=(const cuvect2f& w)
{
    x += w.x;
    y += w.y;
    return *this;
}

__host__ __device__ cuvect2f& cuvect2f::operator-=(const cuvect2f& w)
{
    x -= w.x;
    y -= w.y;
    return *this;
}

__host__ __device__ cuvect2f& cuvect2f::operator*=(const float& s)
{
    x *= s;
    y *= s;
    return *this;
}

__host__ __device__ cuvect2f& cuvect2f::operator/=(const float& s)
{
    x /= s;
    y /= s;
    return *this;
}

__host__ __device__ cumat2f cumat2f::operator+(const cumat2f& n) const
{
    cumat2f r(*this);
    return r += n;
}

__host__ __device__ cumat2f cumat2f::operator-(const cumat2f& n) const
{
    cumat2f r(*this);
    return r -= n;
}

__host__ __device__ cumat2f cumat2f::operator*(const float& s) const
{
    cumat2f r(*this);
    return r *= s;
}

__host__ __device__ cumat2f cumat2f::operator/(const float& s) const
{
    cumat2f r(*this);
    return r /= s;
}

__host__ __device__ cuvect2f cumat2f::operator*(const cuvect2f& v) const { return detail::product_from_zero<2>(m, v); }

__host__ __device__ cumat2f cumat2f::operator*(const cumat2f& n) const
{
    cumat2f r;
    detail::product_from_zero<2>(m, n.m, r.m);
    return r;
}

__host__ __device__ cumat2f& cumat2f::operator+=(const cumat2f& n)
{
    for (int k = 0; k < 4; ++k) m[k] += n.m[k];
    return *this;
}

__host__ __device__ cumat2f& cumat2f::operator-=(const cumat2f& n)
{
    for (int k = 0; k < 4; ++k) m[k] -= n.m[k];
    return *this;
}

__host__ __device__ cumat2f& cumat2f::operator*=(const float& s)
{
    for (int k = 0; k < 4; ++k) m[k] *= s;
    return *this;
}

__host__ __device__ cumat2f& cumat2f::operator/=(const float& s)
{
    for (int k = 0; k < 4; ++k) m[k] /= s;
    return *this;
}

__host__ __device__ cumat2f& cumat2f::operator*=(const cumat2f& n)
{
    detail::product_from_zero<2>(m, n.m, m);
    return *this;
}

__host__ __device__ float cumat2f::det() const { return detail::det2(m); }

__host__ __device__ cumat2f cumat2f::transpose() const
{
    cumat2f r;
    detail::transpose2(m, r.m);
    return r;
}

__host__ __device__ cumat2f cumat2f::inverse() const
{
    cumat2f r;
    detail::inverse2(m, r.m);
    return r;
}

__host__ __device__ float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b)
{
    return detail::dot2<cuvect2f, float>(a, b);
}
__host__ __device__ float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b)
{
    return detail::cross2<cuvect2f, float>(a, b);
}
__host__ __device__ float cuvect2f_norm(const cuvect2f& a) { return detail::norm2<cuvect2f, float>(a); }
__host__ __device__ cuvect2f cuvect2f_normalize(const cuvect2f& a) { return detail::normalize2<cuvect2f, float>(a); }
__host__ __device__ cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b)
{
    return detail::proj2<cuvect2f, float>(a, b);
}
__host__ __device__ cuvect2f operator-(cuvect2f a) { return cuvect2f(-a.x, -a.y); }

__host__ __device__ cumat2f operator-(const cumat2f& a)
{
    cumat2f r;
    detail::negate_elements<4>(a.m, r.m);
    return r;
}

__host__ __device__ cumat2f cumat2f_rot_from_angle(const float& angle)
{
    cumat2f r;
    detail::raw_rot2(angle, r.m);
    return r;
}

__host__ __device__ void mat2f_copy(float* dst, const float* src) { detail::copy_elements<4>(dst, src); }
__host__ __device__ void mat2f_inverse(float* m) { detail::raw_inverse2(m); }
__host__ __device__ void mat2f_rot_from_angle(float angle, float* out) { detail::raw_rot2(angle, out); }
__host__ __device__ void mat2f_mult(float* a, float* b, float* out) { detail::raw_mult2(a, b, out); }
__host__ __device__ cuvect2f mat2f_mult(float* m, const cuvect2f& v) { return detail::raw_mult2<cuvect2f>(m, v); }

void test_cuvect2f_1() {}

}  // namespace zudediv
