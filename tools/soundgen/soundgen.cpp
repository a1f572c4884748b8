// soundgen: writes the game's sound effects and music as 16-bit mono WAV files
// into the given folder. Everything is synthesised from fixed seeds, so the same
// source always gives byte-identical files.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every length in seconds becomes a sample count through this rate, so the generators must all use
// it. It is even, so the halved music rate is exactly 11025.
constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;

// A 64-bit linear congruential generator. Only the upper 32 bits are used, because the low bits of
// such a generator repeat after short cycles. Equal seeds give equal sequences.
struct Noise {
  uint64_t state;
  explicit Noise(uint64_t seed) : state(seed) {}
  double next() {  // -1..1
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(uint32_t(state >> 32)) / 2147483648.0 - 1.0;
  }
};

using Wave = std::vector<double>;

Wave make(double seconds) { return Wave(size_t(seconds * RATE), 0.0); }
double t_of(size_t i) { return double(i) / RATE; }

// Attack and release ramps of ms milliseconds keep the ends click-free.
void fade_ends(Wave& w, double ms) {
  // 5 ms gives 110 samples at each end, and the outermost sample on either side is multiplied by
  // zero. With ms at 0 the loop never runs and the wave stays as it is.
  size_t n = size_t(ms * RATE / 1000.0);
  for (size_t i = 0; i < n && i < w.size(); ++i) {
    double k = double(i) / double(n);
    w[i] *= k;
    w[w.size() - 1 - i] *= k;
  }
}

// Adds a sine gliding linearly from f0 to f1 on top of what the wave already holds, so layers
// build up by repeated calls. Whatever runs past the end of the wave is cut off. The decay is per
// second: 3.0 leaves about 5% of the level after one second, 0 holds it steady.
void tone(Wave& w, double start, double len, double f0, double f1, double amp, double decay) {
  double phase = 0;
  size_t a = size_t(start * RATE), n = size_t(len * RATE);
  for (size_t i = 0; i < n && a + i < w.size(); ++i) {
    double k = double(i) / double(n);
    // The phase is summed step by step because the frequency changes; multiplying the current
    // frequency by the time would make the glide overshoot f1.
    phase += 2 * PI * (f0 + (f1 - f0) * k) / RATE;
    w[a + i] += amp * std::sin(phase) * std::exp(-decay * t_of(i));
  }
}

// Noise through a one-pole low-pass with cutoff coefficient c (0..1).
void noise(Wave& w, double start, double len, uint64_t seed, double c, double amp, double decay) {
  Noise r(seed);
  double lp = 0;
  size_t a = size_t(start * RATE), n = size_t(len * RATE);
  for (size_t i = 0; i < n && a + i < w.size(); ++i) {
    // A smaller c gives a darker but also much quieter sound: at 0.02 the noise keeps only about a
    // tenth of its level. That is why some callers pass an amp well above 1.
    lp += c * (r.next() - lp);
    w[a + i] += amp * lp * std::exp(-decay * t_of(i));
  }
}

// A loop: the last part is cross-faded into the start so the seam is smooth.
void make_loopable(Wave& w, double ms) {
  size_t n = size_t(ms * RATE / 1000.0);
  // A wave too short for the cross-fade is left at its full length.
  if (2 * n >= w.size()) return;
  size_t len = w.size() - n;
  for (size_t i = 0; i < n; ++i) {
    double k = double(i) / double(n);
    // The new first sample is the one that used to follow the new last sample, so playback runs
    // straight on across the seam. The wave gets shorter by the fade: 1.1 s with 100 ms leaves 1.0
    // s.
    w[i] = w[i] * k + w[len + i] * (1 - k);
  }
  w.resize(len);
}

void melody(Wave& w, const int* notes, int count, double noteLen, double amp) {
  for (int i = 0; i < count; ++i) {
    if (notes[i] < 0) continue;
    // Notes count semitones above 220 Hz: 12 gives 440 Hz, 7 about 330 Hz.
    double f = 220.0 * std::pow(2.0, notes[i] / 12.0);
    // Each note rings for one and a half slots, overlapping the next one; the octave above it is
    // fainter and dies away sooner.
    tone(w, i * noteLen, noteLen * 1.5, f, f, amp, 3.0);
    tone(w, i * noteLen, noteLen * 1.5, f * 2, f * 2, amp * 0.3, 5.0);
  }
}

// Music is kept at half rate: pairs of samples are averaged.
Wave half_rate(const Wave& w) {
  Wave h(w.size() / 2);
  for (size_t i = 0; i < h.size(); ++i) h[i] = 0.5 * (w[2 * i] + w[2 * i + 1]);
  return h;
}

bool write_wav(const std::string& path, const Wave& w, int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Values are split into bytes by hand, low byte first as WAV requires, whatever the byte order
  // of the host.
  auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
  auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
  uint32_t data = uint32_t(w.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk header make 36.
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(uint32_t(rate));
  u32(uint32_t(rate * 2));
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  for (double s : w) {
    // Layers are summed without any limit, so peaks can pass 1; unclamped they would not fit in 16
    // bits.
    double c = s > 1 ? 1 : s < -1 ? -1 : s;
    u16(uint16_t(int16_t(std::lround(c * 32767.0))));
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen <output folder>\n");
    return 1;
  }
  std::string dir = argv[1];
  // The result is not checked, since the folder may already exist. If it cannot be used, opening
  // the first file fails and ends the run.
  mkdir(dir.c_str(), 0755);
  struct Out {
    const char* name;
    Wave wave;
  };
  std::vector<Out> out;

  Wave w = make(0.8);
  for (int k = 0; k < 3; ++k) tone(w, 0, 0.8, 330 * (1 + k * 0.5), 440 * (1 + k * 0.5), 0.25, 3.0);
  // The list takes a copy, so w can be reused for the next sound.
  out.push_back({"portal", w});

  w = make(1.1);
  tone(w, 0, 1.1, 110, 110, 0.3, 0);
  tone(w, 0, 1.1, 165.5, 165.5, 0.15, 0);
  noise(w, 0, 1.1, 11, 0.05, 0.3, 0);
  make_loopable(w, 100);
  out.push_back({"portal_loop", w});

  w = make(0.4);
  tone(w, 0, 0.4, 1320, 1320, 0.4, 9.0);
  tone(w, 0.05, 0.35, 1760, 1760, 0.3, 9.0);
  out.push_back({"chime", w});

  w = make(0.25);
  noise(w, 0, 0.25, 21, 0.5, 0.9, 18.0);
  tone(w, 0, 0.25, 180, 60, 0.5, 14.0);
  out.push_back({"hit", w});

  w = make(0.5);
  tone(w, 0, 0.5, 300, 900, 0.35, 4.0);
  noise(w, 0, 0.5, 31, 0.3, 0.25, 5.0);
  out.push_back({"cast", w});

  w = make(0.6);
  noise(w, 0, 0.6, 41, 0.15, 0.8, 0);
  tone(w, 0, 0.6, 200, 200, 0.1, 0);
  make_loopable(w, 80);
  out.push_back({"missile_loop", w});

  w = make(0.9);
  noise(w, 0, 0.9, 51, 0.08, 1.6, 4.0);
  tone(w, 0, 0.9, 90, 30, 0.5, 5.0);
  out.push_back({"explosion", w});

  w = make(0.5);
  noise(w, 0, 0.5, 61, 0.6, 0.6, 8.0);
  tone(w, 0.02, 0.3, 900, 300, 0.15, 10.0);
  out.push_back({"splash", w});

  w = make(1.0);
  noise(w, 0, 1.0, 71, 0.04, 2.0, 2.5);
  noise(w, 0, 0.1, 72, 0.9, 0.7, 30.0);
  out.push_back({"thunder", w});

  w = make(1.1);
  noise(w, 0, 1.1, 81, 0.2, 0.35, 0);
  {
    Noise r(82);
    for (size_t i = 0; i < w.size(); ++i)
      if (r.next() > 0.997) w[i] += 0.8 * r.next();
  }
  make_loopable(w, 100);
  out.push_back({"burn_loop", w});

  w = make(1.6);
  noise(w, 0, 1.6, 91, 0.02, 3.0, 0);
  tone(w, 0, 1.6, 45, 45, 0.2, 0);
  make_loopable(w, 150);
  out.push_back({"land_moving", w});

  w = make(0.5);
  tone(w, 0, 0.5, 140, 90, 0.5, 3.0);
  tone(w, 0, 0.5, 283, 180, 0.2, 3.0);
  noise(w, 0, 0.5, 101, 0.1, 0.3, 3.0);
  out.push_back({"growl", w});

  w = make(0.3);
  tone(w, 0, 0.12, 2400, 3200, 0.35, 6.0);
  tone(w, 0.15, 0.12, 2600, 3400, 0.3, 6.0);
  out.push_back({"chirp", w});

  w = make(0.6);
  // Three thumps 0.18 s apart; the last ends at 0.56 s, inside the 0.6 s wave. Each has its own
  // noise seed.
  for (int k = 0; k < 3; ++k) {
    tone(w, k * 0.18, 0.2, 110, 55, 0.6, 12.0);
    noise(w, k * 0.18, 0.05, 111 + uint64_t(k), 0.7, 0.4, 40.0);
  }
  out.push_back({"combat", w});

  static const int menu[] = {0, 4, 7, 12, 7, 4, 2, 5, 9, 14, 9, 5, 0, 4, 7, 12};
  // Sixteen notes of 0.25 s fill the 4 s exactly, so the tail of the last note is cut at the end.
  w = make(4.0);
  melody(w, menu, 16, 0.25, 0.3);
  make_loopable(w, 120);
  out.push_back({"music_menu", w});

  static const int mapA[] = {-3, 0, 4, 0, 2, 5, 9, 5, -1, 7, 4, 0};
  w = make(3.0);
  melody(w, mapA, 12, 0.25, 0.3);
  out.push_back({"music_map_a", w});

  static const int mapB[] = {5, 9, 12, 9, 7, 4, 0, 4, 2, -1, 0, -5};
  w = make(3.0);
  melody(w, mapB, 12, 0.25, 0.3);
  out.push_back({"music_map_b", w});

  for (Out& o : out) {
    fade_ends(o.wave, std::string(o.name).find("loop") != std::string::npos ? 0.0 : 5.0);
    std::string path = dir + "/" + o.name + ".wav";
    bool music = std::string(o.name).rfind("music", 0) == 0;
    // The samples and the rate in the header must be halved together, or the music would play at
    // the wrong speed and pitch.
    if (!write_wav(path, music ? half_rate(o.wave) : o.wave, music ? RATE / 2 : RATE)) {
      std::fprintf(stderr, "soundgen: can't write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
