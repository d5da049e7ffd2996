// The OECD test catalogue and the key and label rules of the command tables (no Python here).
#pragma once

#include <string>

namespace wm::commands {

struct OecdTest {
    const char* category;
    const char* number;    // text: "GD 239" holds a blank
    const char* title;
    const char* icon;
    const char* analysis;  // an analysis operation of the grid object, or nullptr
};

// The catalogue in menu and toolbar order; the rows of one category stand together. A test's
// maker operation is that of the sheet kind made for the test, where there is one.
inline constexpr OecdTest kOecdTests[] = {
    {"aquatic", "201", "Freshwater Alga and Cyanobacteria, Growth Inhibition Test", "create_algae",
     "algaeEstimation"},
    {"aquatic", "202", "Daphnia sp. Acute Immobilisation Test", "create_daphnia_202",
     "daphniaAcuteEstimation"},
    {"aquatic", "203", "Fish, Acute Toxicity Test", "create_fish_203", "fishAcuteEstimation"},
    {"aquatic", "210", "Fish, Early-life Stage Toxicity Test", "create_fish_210",
     "fishElsEstimation"},
    {"aquatic", "211", "Daphnia magna Reproduction Test", "create_daphnia_211",
     "daphniaReproEstimation"},
    {"aquatic", "221", "Lemna sp. Growth Inhibition Test", "create_lemna_221", nullptr},
    {"benthic", "218", "Sediment-Water Chironomid Toxicity Using Spiked Sediment",
     "create_chironomid_218", nullptr},
    {"benthic", "219", "Sediment-Water Chironomid Toxicity Using Spiked Water",
     "create_chironomid_219", nullptr},
    {"terrestrial", "207", "Earthworm, Acute Toxicity Tests", "create_earthworm_207",
     "earthwormAcuteEstimation"},
    {"terrestrial", "213", "Honeybees, Acute Oral Toxicity Test", "create_bee_213",
     "beeOralEstimation"},
    {"terrestrial", "214", "Honeybees, Acute Contact Toxicity Test", "create_bee_214",
     "beeContactEstimation"},
    {"terrestrial", "237", "Honey Bee (Apis Mellifera) Larval Toxicity Test, Single Exposure",
     "create_bee_larva_237", nullptr},
    {"terrestrial", "GD 239", "Honey Bee (Apis mellifera) Larval Toxicity Test, Repeated Exposure",
     "create_bee_larva_239", nullptr},
    {"terrestrial", "245",
     "Honey Bee (Apis Mellifera L.), Chronic Oral Toxicity Test (10-Day Feeding)", "create_bee_245",
     nullptr},
    {"sewage", "209",
     "Activated Sludge, Respiration Inhibition Test (Carbon and Ammonium Oxidation)",
     "create_sludge_209", nullptr},
};

// "<title> (OECD <number>)": the menu row, the tooltip and the notice title of a test.
std::string oecd_label(const std::string& title, const std::string& number);

// A menu key: the running number with at least two digits, then the text ("09sep", "13Fish...").
std::string numbered_key(long number, const std::string& text);

// A toolbar key: "oecd_" and the number with every blank made "_" ("oecd_GD_239").
std::string oecd_toolbar_key(const std::string& number);

}  // namespace wm::commands
