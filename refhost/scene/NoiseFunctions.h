#pragma once
// Coherent noise for expressions: libnoise's generators registered as expression functions.
//   perlin(x, y, z)          one octave of gradient noise, about -1..1
//   fbm(x, y, z, octaves)    fractal sum of gradient noise (persistence 0.5, lacunarity 2)
//   ridged(x, y, z, octaves) ridged multifractal noise
//   billow(x, y, z, octaves) billowy fractal noise
// Octaves are truncated and clamped to 1..30.
namespace mu {
class Parser;
}

void RegisterNoiseFunctions(mu::Parser& parser);
