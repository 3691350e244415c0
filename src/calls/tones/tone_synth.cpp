// Synthesises the ten ringtones and the ringback as 16-bit mono WAV files:
//   kesh_tone_synth <output folder>
// Each tone is a short phrase that loops cleanly (it ends in silence).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

// Equal temperament around 440 Hz at note 69: twelve steps double the frequency, so 81 gives 880
// Hz and 57 gives 220 Hz.
double note(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Adds a voice at time t (seconds) for len seconds: wave(f, seconds since onset) * envelope.
void add(Buffer& out, double at, double len, const std::function<double(double)>& voice)
{
    // Times are cut down to whole samples: 0.25 s starts at sample 5512.
    const size_t from = size_t(at * kRate);
    const size_t count = size_t(len * kRate);
    // The buffer only grows and voices are summed into it, so notes may overlap and ring on
    // together. A voice that returns 0 changes no sample and merely extends the length, which is
    // how the phrases get their silent tail.
    if (out.size() < from + count)
        out.resize(from + count, 0.0);
    for (size_t i = 0; i < count; ++i)
        out[from + i] += voice(double(i) / kRate);
}

// Rises linearly from 0 to 1 over a seconds. With a = 0.004 a voice is at half level after 2 ms.
double attack(double s, double a) { return s < a ? s / a : 1.0; }

// Partials with their relative frequencies, gains and decay rates.
std::function<double(double)> partials(double f, std::vector<double> ratios, std::vector<double> gains,
                                       std::vector<double> decays, double a = 0.004)
{
    // Captured by value because the vectors are parameters, gone by the time the function runs.
    // ratios sets the number of partials; gains and decays are indexed unchecked and must be at
    // least as long.
    return [=](double s) {
        double v = 0;
        for (size_t k = 0; k < ratios.size(); ++k)
            v += gains[k] * std::sin(2 * kPi * f * ratios[k] * s) * std::exp(-decays[k] * s);
        return v * attack(s, a);
    };
}

Buffer moonlitNight()
{
    Buffer b;
    const int seq[] = {57, 60, 64, 69, 64, 60};
    for (int i = 0; i < 6; ++i)
        add(b, i * 0.42, 1.6, partials(note(seq[i]), {1, 2, 3}, {0.6, 0.18, 0.06}, {2.2, 3.5, 5}, 0.03));
    // The last note starts at 2.1 s and lasts until 3.7 s; this voice extends the buffer to 3.9 s,
    // leaving a short silence before the loop repeats.
    add(b, 2.7, 1.2, [](double) { return 0.0; });
    return b;
}

Buffer dawnPiano()
{
    Buffer b;
    const int seq[] = {72, 76, 79, 84, 79, 76};
    for (int i = 0; i < 6; ++i)
        add(b, i * 0.3, 1.4, partials(note(seq[i]), {1, 2, 3, 4, 5}, {0.5, 0.25, 0.12, 0.06, 0.03}, {3, 4.5, 6, 8, 10}));
    add(b, 2.0, 1.0, [](double) { return 0.0; });
    return b;
}

Buffer starlightMusicbox()
{
    Buffer b;
    const int seq[] = {88, 91, 95, 93, 91, 88, 86, 88};
    for (int i = 0; i < 8; ++i)
        add(b, i * 0.22, 1.0, partials(note(seq[i]), {1, 3.01, 5.2}, {0.5, 0.12, 0.05}, {5, 9, 14}, 0.002));
    add(b, 2.0, 0.8, [](double) { return 0.0; });
    return b;
}

Buffer bambooMarimba()
{
    Buffer b;
    const int seq[] = {67, 69, 72, 74, 72, 69, 67, 64};
    // Notes from the fifth on start 0.25 s later, which splits the phrase in two: the fourth
    // starts at 0.54 s, the fifth at 0.97 s.
    for (int i = 0; i < 8; ++i)
        add(b, i * 0.18 + (i >= 4 ? 0.25 : 0), 0.6, partials(note(seq[i]), {1, 4, 9.2}, {0.6, 0.15, 0.04}, {9, 18, 30}, 0.002));
    add(b, 1.9, 0.9, [](double) { return 0.0; });
    return b;
}

Buffer windChimes()
{
    Buffer b;
    const int seq[] = {84, 88, 91, 86, 93, 89, 84};
    // Onsets in seconds, one for each note of seq; the loop bound must match both arrays.
    const double at[] = {0.0, 0.35, 0.55, 1.0, 1.25, 1.7, 2.0};
    for (int i = 0; i < 7; ++i)
        add(b, at[i], 2.0, partials(note(seq[i]), {1, 2.76, 5.4}, {0.35, 0.12, 0.05}, {1.6, 3, 5}, 0.002));
    add(b, 3.6, 0.6, [](double) { return 0.0; });
    return b;
}

Buffer handbells()
{
    Buffer b;
    const int seq[] = {79, 74, 79, 74};
    for (int i = 0; i < 4; ++i)
        add(b, i * 0.55, 1.8, partials(note(seq[i]), {1, 2, 2.4, 3, 4.2}, {0.4, 0.2, 0.1, 0.08, 0.05}, {2, 3, 4, 5, 7}, 0.002));
    add(b, 3.0, 0.8, [](double) { return 0.0; });
    return b;
}

// A plucked string (Karplus-Strong).
std::function<double(double)> pluck(double f, unsigned seed)
{
    // The line holds one period: at 261.6 Hz, 22050 / 261.6 is cut to 84 samples. f must not
    // exceed kRate, as an empty line would make the modulo below divide by zero. Shared pointers
    // are used because std::function copies its target, and the copies must continue the same
    // string.
    auto line = std::make_shared<std::vector<double>>(size_t(kRate / f));
    unsigned x = seed;
    // Fills the line with noise between -0.5 and just under 0.5. The generator depends only on the
    // seed, so each run produces the same sound.
    for (double& v : *line) {
        x = x * 1103515245u + 12345u;
        v = (double((x >> 16) & 0x7fff) / 16384.0 - 1.0) * 0.5;
    }
    auto pos = std::make_shared<size_t>(0);
    // Ignores the time it is given and moves on one sample per call, so it must be called once per
    // sample and in order, as add does. Each note needs its own voice.
    return [line, pos](double) {
        std::vector<double>& l = *line;
        const size_t i = *pos % l.size();
        const size_t j = (*pos + 1) % l.size();
        const double v = l[i];
        // Averaging with the next sample wears down the high partials first, and the factor 0.996
        // makes the whole string fade.
        l[i] = 0.996 * 0.5 * (l[i] + l[j]);
        ++*pos;
        return v;
    };
}

Buffer springPluck()
{
    Buffer b;
    const int seq[] = {60, 64, 67, 72, 67, 64};
    for (int i = 0; i < 6; ++i)
        add(b, i * 0.25, 1.2, pluck(note(seq[i]), 17u + unsigned(i)));
    add(b, 2.5, 0.6, [](double) { return 0.0; });
    return b;
}

Buffer warmEpiano()
{
    Buffer b;
    const int chord[][3] = {{60, 64, 67}, {57, 60, 64}, {62, 65, 69}};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            const double f = note(chord[c][k]);
            add(b, c * 0.8 + k * 0.02, 1.6, [f](double s) {
                // Frequency modulation whose depth decays: the index starts at 1.8 and is about
                // 0.66 after 0.25 s, so the note begins bright and moves towards a plain sine.
                const double index = 1.8 * std::exp(-4 * s);
                return 0.22 * std::sin(2 * kPi * f * s + index * std::sin(2 * kPi * f * s)) * std::exp(-1.6 * s) *
                       attack(s, 0.005);
            });
        }
    add(b, 3.2, 0.6, [](double) { return 0.0; });
    return b;
}

Buffer clearPing()
{
    Buffer b;
    for (int i = 0; i < 2; ++i)
        add(b, i * 0.28, 0.9, partials(note(93), {1, 2}, {0.55, 0.1}, {7, 12}, 0.001));
    add(b, 1.4, 0.8, [](double) { return 0.0; });
    return b;
}

Buffer retroBells()
{
    Buffer b;
    const int seq[] = {76, 79, 84, 79, 76, 72};
    for (int i = 0; i < 6; ++i) {
        const double f = note(seq[i]);
        add(b, i * 0.16, 0.15, [f](double s) {
            // The sign of the sine gives a square wave. Notes last 0.15 s and start 0.16 s apart,
            // so they do not overlap.
            const double square = std::sin(2 * kPi * f * s) >= 0 ? 1.0 : -1.0;
            return 0.16 * square * std::exp(-10 * s);
        });
    }
    add(b, 1.2, 0.8, [](double) { return 0.0; });
    return b;
}

// The ringback: 450 Hz for one second, then four seconds of silence.
Buffer ringback()
{
    Buffer b;
    add(b, 0, 1.0, [](double s) {
        // Fades in and out over 10 ms to avoid clicks: the factor is 0.5 at 5 ms and again 5 ms
        // before the end.
        const double edge = std::min({1.0, s / 0.01, (1.0 - s) / 0.01});
        return 0.3 * std::sin(2 * kPi * 450 * s) * edge;
    });
    add(b, 1.0, 4.0, [](double) { return 0.0; });
    return b;
}

bool writeWav(const std::string& path, Buffer b)
{
    // Scales the loudest sample to 0.7 of full scale, so phrases with many overlapping voices do
    // not clip: a peak of 1.4 gives a gain of 0.5 and a sample of 22937. A silent buffer gets gain
    // 0 instead of a division by zero.
    double peak = 0;
    for (double v : b)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0 ? 0.7 / peak : 0;
    std::vector<int16_t> pcm(b.size());
    for (size_t i = 0; i < b.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(b[i] * gain, -1.0, 1.0) * 32767));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Writes the bytes as they lie in memory. WAV fields are little-endian, so this relies on a
    // little-endian host, as does the sample block below.
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus the samples.
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // The format chunk: its size, PCM, one channel, sample rate, bytes per second, bytes per frame
    // and bits per sample. A change of channels or sample width must change the last four
    // together.
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    // Closing flushes what is still buffered, so a write error may show up only here.
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The names become file names and must match toneIDs and kRingbackAsset, from which the
    // application builds its asset paths.
    const std::pair<const char*, Buffer (*)()> tones[] = {
        {"moonlit_night", moonlitNight}, {"dawn_piano", dawnPiano},   {"starlight_musicbox", starlightMusicbox},
        {"bamboo_marimba", bambooMarimba}, {"wind_chimes", windChimes}, {"handbells", handbells},
        {"spring_pluck", springPluck},   {"warm_epiano", warmEpiano}, {"clear_ping", clearPing},
        {"retro_bells", retroBells},     {"ringback", ringback},
    };
    // Stops at the first failure and leaves the files already written. The output folder must
    // exist, since fopen does not create it.
    for (const auto& [name, make] : tones)
        if (!writeWav(dir + "/" + name + ".wav", make())) {
            std::fprintf(stderr, "cannot write %s/%s.wav\n", dir.c_str(), name);
            return 1;
        }
    return 0;
}
