/*
 * Checks small numeric helpers that the DSP code relies on: rounding halves to even for whole
 * numbers and decimals, the Hann window, linear interpolation held at the ends, and the real FFT
 * wrapper. The FFT checks cover double and single precision, resizing one object and use from
 * several threads, and finally next_power_of_two.
 */
#include "dsp/fft.h"
#include "dsp/interpolation.h"
#include "dsp/rounding.h"
#include "dsp/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using namespace velloran::dsp;

TEST(Rounding, WholeNumbersTieToEven)
{
    // Halves go to the even neighbour, so 2.5 and 2.4999 both give 2 and 1102.5 gives 1102. -0.5
    // gives -0.0, which compares equal to 0.0.
    const struct { double x, expected; } cases[] = {
        {0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {-0.5, -0.0}, {-1.5, -2.0}, {220.5, 220.0}, {1102.5, 1102.0}, {2.4999, 2.0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_even(c.x), c.expected) << c.x;
}

TEST(Rounding, DecimalRoundsTheExactBinaryValue)
{
    // Rounding works on the stored binary value, not the decimal text. Only exact ties such as
    // 0.25 and 18.75 go to the even digit.
    const struct { double x; int places; double expected; } cases[] = {
        {0.25, 1, 0.2},    // exact tie -> even digit
        {0.35, 1, 0.3},    // 0.35 is stored just below 0.35
        {0.45, 1, 0.5},    // 0.45 is stored just above 0.45
        {54.34, 1, 54.3},
        {18.75, 1, 18.8},  // exact tie -> even digit 8
        {1.005, 2, 1.0},   // stored below 1.005
        {-2.675, 2, -2.67},
        {3.0, 2, 3.0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_decimal(c.x, c.places), c.expected) << c.x;
}

TEST(HannWindow, IsSymmetricAndPinned)
{
    EXPECT_EQ(hann(1), std::vector<double>{1.0});
    // With five points the values are 0.5 - 0.5·cos(2πi/4): 0, 0.5, 1, 0.5, 0. Both ends are
    // pinned at zero and the peak sits in the middle.
    const auto w = hann(5);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_DOUBLE_EQ(w[0], 0.0);
    EXPECT_DOUBLE_EQ(w[1], 0.5);
    EXPECT_DOUBLE_EQ(w[2], 1.0);
    EXPECT_DOUBLE_EQ(w[3], 0.5);
    EXPECT_DOUBLE_EQ(w[4], 0.0);
}

TEST(Interpolation, HoldsEndsAndInterpolatesBetween)
{
    const std::vector<double> xs{0, 10, 20}, ys{0, 100, 120};
    // Points outside xs take the nearest end value: -5 gives 0 and 25 gives 120. 15 lies halfway
    // between 100 and 120, giving 110.
    EXPECT_EQ(interpolate(-5, xs, ys), 0);
    EXPECT_EQ(interpolate(5, xs, ys), 50);
    EXPECT_EQ(interpolate(10, xs, ys), 100);
    EXPECT_EQ(interpolate(15, xs, ys), 110);
    EXPECT_EQ(interpolate(25, xs, ys), 120);
}

// Direct DFT to check the wrapper on lengths FFTW handles by different algorithms (primes included).
TEST(RealFft, MatchesDirectTransformAndRoundTrips)
{
    // The lengths include 1, the primes 7 and 70001, 441 = 3²·7², and powers of two.
    for (std::size_t n : {1u, 2u, 7u, 441u, 480u, 1024u, 15434u, 70001u}) {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i * i);
        RealFft fft(n);
        const auto spectrum = fft.forward(x);
        // A real input of n samples gives n/2 + 1 bins, so n = 7 gives 4.
        ASSERT_EQ(spectrum.size(), n / 2 + 1);
        // Checks bin 0, a middle bin, and n/2, which is the Nyquist bin when n is even.
        for (std::size_t k : {std::size_t{0}, n / 3, n / 2}) {
            std::complex<double> direct = 0;
            for (std::size_t i = 0; i < n; ++i)
                direct += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * double(i) / double(n));
            // The tolerance grows with n, because the direct sum adds n rounded terms.
            EXPECT_NEAR(std::abs(spectrum[k] - direct), 0.0, 1e-9 * double(n)) << "n=" << n << " k=" << k;
        }
        // The inverse must return x within 1e-12, so its output is already divided by n.
        const auto back = fft.inverse(spectrum);
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-12) << "n=" << n;
    }
}

// An object that changes length reuses its arrays (here huge-page ones, then regrown) and plans each
// inverse on demand; every length must still transform exactly as a fresh object of that length.
TEST(RealFft, ResizedObjectMatchesFreshObjects)
{
    const std::size_t longest = 300'000;  // 2.4 MB of doubles
    RealFft reused(5, longest);
    // The largest length comes first, then smaller ones, then longest + 1, which forces the arrays
    // to grow past their first size.
    for (std::size_t n : {longest, std::size_t{7}, std::size_t{70001}, std::size_t{441}, longest + 1}) {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i * i);
        reused.resize(n);
        ASSERT_EQ(reused.size(), n);
        RealFft fresh(n);
        const auto spectrum = reused.forward(x);
        // Exact equality: reusing the object must give bit-identical results, not merely close
        // ones.
        EXPECT_EQ(spectrum, fresh.forward(x)) << "n=" << n;
        EXPECT_EQ(reused.inverse(spectrum), fresh.inverse(spectrum)) << "n=" << n;
    }
}

TEST(RealFft, SinglePrecisionAndSeveralThreads)
{
    auto work = [](std::size_t n) {
        RealFftF fft(n);
        std::vector<float> x(n, 0.0f);
        // A unit impulse at index 1 transforms to e^(-2πik/n), which has magnitude 1 in every bin.
        x[1] = 1.0f;
        const auto spectrum = fft.forward(x);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            EXPECT_NEAR(std::abs(spectrum[k]), 1.0f, 1e-5f);
    };
    std::vector<std::thread> threads;
    // Each thread builds its own object of a different length, and all four run at once.
    for (std::size_t n : {256u, 512u, 441u, 4096u}) threads.emplace_back(work, n);
    for (auto& t : threads) t.join();
    // 2205 rounds up to 4096, and a power of two maps to itself.
    EXPECT_EQ(next_power_of_two(2205), 4096u);
    EXPECT_EQ(next_power_of_two(4096), 4096u);
}
