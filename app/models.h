// The three models loaded at start: the bike and rider, the Vezoza scenery and the winter props.
#pragma once

#include <filesystem>
#include <string>

#include "render/glb.h"

extern GModel bikeModel, sceneryModel, propsModel;

// Loads the three GLB files from `assets`; on failure the fatal text names the model and the reason.
// Takes the models loadStartModelsAhead read from the same folder, when it was called.
bool loadStartModelsFrom(const std::filesystem::path& assets, std::string& fatalText);
// Starts reading the three models from `assets` on another thread.
void loadStartModelsAhead(const std::filesystem::path& assets);
// The first of the scenery nodes the world builder needs that `m` lacks; empty when none is missing.
std::string firstMissingSceneryNode(const GModel& m);
