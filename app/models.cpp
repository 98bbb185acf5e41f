/*
 * Reads the three start-up GLB models, either on demand or early on another thread, and publishes
 * them in the global models. The early read works on a result of its own and touches no globals;
 * loadStartModelsFrom moves that result into place on the calling thread. The remembered folder
 * and the future have no lock, so both loading functions belong on one thread.
 */
#include "app/models.h"

#include <future>

#include "app/platform.h"

GModel bikeModel, sceneryModel, propsModel;

namespace {

struct StartModels {
    GModel bike, scenery, props;
    bool ok = false;
    std::string fatalText;
};

StartModels loadModels(const std::filesystem::path& assets) {
    StartModels m;
    struct Entry {
        const char* file;
        GModel* model;
        const char* failure;
    } entries[] = {
        {"devo-vezoza.glb", &m.bike, "Bike model could not load: "},
        {"vezoza.glb", &m.scenery, "Vezoza scenery could not load: "},
        {"winter.glb", &m.props, "Season 1 winter props could not load: "},
    };
    for (const Entry& e : entries) {
        std::string err;
        if (!loadGlb(assets / e.file, *e.model, err)) {
            m.fatalText = e.failure + err;
            // The first failure ends the load: models after it stay default-constructed and only
            // this one is named in the text.
            return m;
        }
    }
    m.ok = true;
    return m;
}

std::filesystem::path aheadFolder;
std::future<StartModels> modelsAhead;

}  // namespace

void loadStartModelsAhead(const std::filesystem::path& assets) {
    aheadFolder = assets;
    modelsAhead = startAhead([assets] { return loadModels(assets); });
}

bool loadStartModelsFrom(const std::filesystem::path& assets, std::string& fatalText) {
    // get() leaves the future invalid, so a second call reads the files again. For another folder
    // the early result is left where it is.
    const bool ahead = modelsAhead.valid() && aheadFolder == assets;
    StartModels m = ahead ? modelsAhead.get() : loadModels(assets);
    // The globals are replaced even when the load failed, so callers must check the result before
    // using them.
    bikeModel = std::move(m.bike);
    sceneryModel = std::move(m.scenery);
    propsModel = std::move(m.props);
    if (!m.ok) fatalText = m.fatalText;
    return m.ok;
}

std::string firstMissingSceneryNode(const GModel& m) {
    static const char* const kNames[] = {
        "VectorBase", "VectorShell", "VectorLight", "HelixFrame", "HelixSkin", "HelixLight", "Sward0",
        "Sward1",     "Sward2",      "Fir",         "Cedar",      "Birch",     "FirTips",    "CedarTips",
        "BirchTips",  "Outcrop",     "Fan0",        "Fan1",       "Fan2",      "Fan3",       "Fan4",
        "Fan5",       "Fan6",        "Fan7",        "Fan8",       "Fan9"};
    for (const char* want : kNames) {
        bool found = false;
        for (const GNode& n : m.nodes)
            if (n.name == want) {
                found = true;
                break;
            }
        if (!found) return want;
    }
    return {};
}
