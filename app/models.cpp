#include "app/models.h"

GModel bikeModel, sceneryModel, propsModel;

bool loadStartModelsFrom(const std::filesystem::path& assets, std::string& fatalText) {
    struct Entry {
        const char* file;
        GModel* model;
        const char* failure;
    } entries[] = {
        {"devo-vezoza.glb", &bikeModel, "Bike model could not load: "},
        {"vezoza.glb", &sceneryModel, "Vezoza scenery could not load: "},
        {"winter.glb", &propsModel, "Season 1 winter props could not load: "},
    };
    for (const Entry& e : entries) {
        *e.model = GModel{};
        std::string err;
        if (!loadGlb(assets / e.file, *e.model, err)) {
            fatalText = e.failure + err;
            return false;
        }
    }
    return true;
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
