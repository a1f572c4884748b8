// Clock state (frequency and its reciprocal) and the tick conversions.
#include "core/timer.h"

#include "system/system.h"

static int64_t timer_freq = 1;
static double timer_freq_inv = 1.0;

void init_timer() {
  timer_freq = sys::clock_frequency();
  if (timer_freq < 1) timer_freq = 1;
  timer_freq_inv = 1.0 / double(timer_freq);
}

int64_t get_ref_time() { return sys::clock_ticks(); }
int64_t time_ticks_per_sec() { return timer_freq; }

// a * b / c without the 64-bit overflow of a * b.
static int64_t mul_div(int64_t a, int64_t b, int64_t c) {
  return int64_t((__int128)a * b / c);
}

int64_t msec_to_ticks(int64_t ms) { return mul_div(ms, timer_freq, 1000); }
int get_time_msec(int64_t ticks) { return int(mul_div(ticks, 1000, timer_freq)); }
int get_time_usec(int64_t ticks) { return int(mul_div(ticks, 1000000, timer_freq)); }
float get_time_sec(int64_t ticks) { return float(double(ticks) * timer_freq_inv); }
void sleep_msec(int ms) { sys::sleep_ms(ms); }
