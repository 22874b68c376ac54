#include "engine/Analysis.h"

namespace tv
{

// The trained ESS and BREATH detector fills essScore, breathScore and the
// embedding of every frame here; until it does they keep their presets.
void Analyzer::computeScores()
{
}

} // namespace tv
