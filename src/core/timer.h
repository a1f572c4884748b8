// The performance clock: ticks from the monotonic clock and conversions that stay
// exact for runs of weeks.
#pragma once
#include <cstdint>

void init_timer();
int64_t get_ref_time();
int64_t time_ticks_per_sec();
int64_t msec_to_ticks(int64_t ms);
int get_time_msec(int64_t ticks);
int get_time_usec(int64_t ticks);
float get_time_sec(int64_t ticks);
void sleep_msec(int ms);
