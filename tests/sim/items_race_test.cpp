// Whole headless races with item boxes on: rivals pick up and fire every kind of item, nothing turns
// into NaN, and a restart empties every item and pole list.
#include <cmath>
#include <set>

#include "riding_fixture.h"

namespace {

// Detects item and pole events by comparing each rider's state just before and just after every
// update. Results add up over several races, because one race may not show every item, and the
// last race is then restarted to check the clean-up.
class ItemsRaceTest : public RidingTest {};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST_F(ItemsRaceTest, RivalsUseEveryItemAndTheWorldStaysFinite) {
  RaceSpec spec;
  spec.rivals = 7;
  spec.laps = 3;
  std::set<int32_t> used;
  size_t maxSlicks = 0, maxBlocks = 0, maxDecoys = 0;
  int poleGrabs = 0, poleHits = 0;
  // Stops as soon as seven kinds have been used, or after eight races.
  for (int attempt = 0; attempt < 8 && used.size() < 7; ++attempt) {
    startRacing(spec);
    std::vector<int32_t> held(race.active.size());
    std::vector<bool> hadPole(race.active.size());
    std::vector<int> hits(race.active.size());
    // A race runs for at most 200 simulated seconds, or until it leaves the racing phase.
    for (int frame = 0; frame < 60 * 200 && race.phase == PhaseRacing; ++frame) {
      for (size_t i = 0; i < race.active.size(); ++i) {
        held[i] = race.active[i]->item;
        hadPole[i] = race.active[i]->hasPole;
        hits[i] = race.active[i]->poleHits;
      }
      race.update(1.0f / 60);
      for (size_t i = 0; i < race.active.size(); ++i) {
        const Rider* r = race.active[i];
        // A slot going from held to empty within one frame counts as a use; the player's own items
        // don't count.
        if (held[i] != ItemNone && r->item == ItemNone && !r->isPlayer) used.insert(held[i]);
        if (!hadPole[i] && r->hasPole) ++poleGrabs;
        // Only a rise counts, so a counter set back to zero is not taken for a hit.
        if (r->poleHits > hits[i]) ++poleHits;
        ASSERT_TRUE(std::isfinite(r->dist) && std::isfinite(r->lateral) && std::isfinite(r->speed)) << r->name;
      }
      // Objects can vanish again before the race ends, so the peak is kept, not the final count.
      maxSlicks = std::max(maxSlicks, race.oilSlicks.size());
      maxBlocks = std::max(maxBlocks, race.duckBlocks.size());
      maxDecoys = std::max(maxDecoys, race.decoyBoxes.size());
      for (const GoldenDuck& d : race.goldenDucks) ASSERT_TRUE(finite(d.pos) && finite(d.vel));
      for (const Particle& p : race.particles) ASSERT_TRUE(finite(p.pos));
      for (const DebrisChunk& c : race.debris) ASSERT_TRUE(finite(c.pos));
    }
  }
  EXPECT_EQ(used.size(), 7u);
  EXPECT_GT(maxSlicks, 0u);
  EXPECT_GT(maxBlocks, 0u);
  EXPECT_GT(maxDecoys, 0u);
  EXPECT_GT(poleGrabs, 0);
  EXPECT_GT(poleHits, 0);

  // Leave objects on the track and a pole taken, then restart: everything is cleared.
  Rider* r = rival(0);
  // Handed over directly, so the test doesn't depend on what the rival happens to hold.
  r->item = ItemDuckBlock;
  race.useItem(r);
  ASSERT_FALSE(race.poleStands.empty());
  race.poleStands[0].emptyTimer = 10;
  race.restart();
  EXPECT_TRUE(race.oilSlicks.empty());
  EXPECT_TRUE(race.duckBlocks.empty());
  EXPECT_TRUE(race.decoyBoxes.empty());
  EXPECT_TRUE(race.goldenDucks.empty());
  // Zero or less means the stand has a pole ready to grab.
  for (const PoleStand& s : race.poleStands) EXPECT_LE(s.emptyTimer, 0);
  for (const Rider* a : race.active) {
    EXPECT_EQ(a->item, ItemNone);
    EXPECT_FALSE(a->hasPole);
  }
  for (const ItemBox& b : track.itemBoxes) EXPECT_LE(b.respawnTimer, 0);
}

}  // namespace
