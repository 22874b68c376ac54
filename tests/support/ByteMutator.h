#pragma once

// Seeded mutations of valid inputs for the readers of outside bytes: each call
// of mutate() applies one to six edits of the kinds a damaged or hostile file
// shows (flipped bits, odd bytes, truncations, extensions, duplicated and
// swapped fields, huge sizes and counts, NaN and infinity where numbers are
// read, and words from a reader's own vocabulary spliced into text). The same
// seed gives the same mutants on every run.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tvtest
{

class ByteMutator
{
public:
    // words: pieces of the format worth splicing in (keys, numbers, brackets).
    explicit ByteMutator (uint32_t seed, std::vector<std::string> words = {})
        : rng (seed), dictionary (std::move (words)) {}

    uint32_t next()             { return (uint32_t) rng(); }
    size_t below (size_t n)     { return n == 0 ? 0 : (size_t) (rng() % n); }

    void mutate (std::vector<uint8_t>& m)
    {
        const int edits = 1 + (int) below (6);
        for (int k = 0; k < edits; ++k)
            edit (m);
    }

    std::string mutate (const std::string& text)
    {
        std::vector<uint8_t> m (text.begin(), text.end());
        mutate (m);
        return std::string (m.begin(), m.end());
    }

private:
    size_t at (const std::vector<uint8_t>& m)   { return below (m.size()); }

    template <typename T>
    void overwrite (std::vector<uint8_t>& m, T value)
    {
        if (m.size() < sizeof (T))
            return;
        const size_t p = below (m.size() - sizeof (T) + 1);
        std::memcpy (m.data() + p, &value, sizeof (T));
    }

    void edit (std::vector<uint8_t>& m)
    {
        static const uint8_t oddBytes[] = { 0x00, 0x01, 0x02, 0x07, 0x0a, 0x0d, 0x20, 0x22, 0x2c, 0x7f,
                                            0x80, 0xbf, 0xc0, 0xc3, 0xef, 0xfe, 0xff };
        static const uint32_t hugeWords[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu,
                                              0x10000u, 0xffffu, 0x40000000u };
        const float floats[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), -0.0f };
        const double doubles[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300, 2.0, -1.0 };

        switch (below (dictionary.empty() ? 10 : 12))
        {
            case 0: if (! m.empty()) m[at (m)] ^= (uint8_t) (1u << below (8)); break;
            case 1: if (! m.empty()) m[at (m)] = oddBytes[below (sizeof (oddBytes))]; break;
            case 2: m.resize (at (m)); break;   // cut off
            case 3:   // extended by random bytes
            {
                const size_t n = 1 + below (16);
                for (size_t i = 0; i < n; ++i)
                    m.push_back ((uint8_t) next());
                break;
            }
            case 4: m.insert (m.begin() + (long) at (m), (uint8_t) next()); break;
            case 5: overwrite (m, hugeWords[below (std::size (hugeWords))]); break;
            case 6: overwrite (m, floats[below (std::size (floats))]); break;
            case 7: overwrite (m, doubles[below (std::size (doubles))]); break;
            case 8:   // a stretch duplicated in place
            {
                if (m.empty()) break;
                const size_t p = at (m), n = 1 + below (std::min<size_t> (m.size() - p, 64));
                const std::vector<uint8_t> piece (m.begin() + (long) p, m.begin() + (long) (p + n));
                m.insert (m.begin() + (long) p, piece.begin(), piece.end());
                break;
            }
            case 9:   // two stretches of one length swapped
            {
                if (m.size() < 2) break;
                const size_t n = 1 + below (std::min<size_t> (m.size() / 2, 32));
                const size_t a = below (m.size() - n + 1), b = below (m.size() - n + 1);
                if (a + n <= b || b + n <= a)
                    std::swap_ranges (m.begin() + (long) a, m.begin() + (long) (a + n), m.begin() + (long) b);
                break;
            }
            case 10:   // a word of the format inserted
            {
                const auto& w = dictionary[below (dictionary.size())];
                m.insert (m.begin() + (long) at (m), w.begin(), w.end());
                break;
            }
            default:   // a word of the format over what stands there
            {
                const auto& w = dictionary[below (dictionary.size())];
                const size_t p = at (m);
                m.erase (m.begin() + (long) p, m.begin() + (long) std::min (m.size(), p + w.size()));
                m.insert (m.begin() + (long) p, w.begin(), w.end());
                break;
            }
        }
    }

    std::mt19937 rng;
    std::vector<std::string> dictionary;
};

} // namespace tvtest
